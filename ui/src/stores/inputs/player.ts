// The video player's state and the logic around its element: source, the
// loaded video's size and duration, the current time of every presented
// frame, seeking and frame stepping. The view owns the <video> element and
// hands it over with `attach`; tests hand over any object of the same shape.
// Interface thread only.
import { action, makeObservable, observable, observableRef, runInAction } from 'mobx';
import { log } from '../../support/log';
import { isTextTarget } from './frameKeys';

/** The part of HTMLVideoElement the player uses. */
export interface VideoElementLike {
  src: string;
  crossOrigin: string | null;
  muted: boolean;
  currentTime: number;
  duration: number;
  videoWidth: number;
  videoHeight: number;
  paused: boolean;
  play(): Promise<void> | void;
  pause(): void;
  load?(): void;
  removeAttribute?(name: string): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
  requestVideoFrameCallback?(callback: () => void): number;
  cancelVideoFrameCallback?(handle: number): void;
}

export interface LoadedVideo {
  duration: number;
  videoWidth: number;
  videoHeight: number;
}

/** One frame at 60 fps: the step of the "," and "." keys. */
export const FRAME_STEP = 1 / 60;

export class PlayerStore {
  element: VideoElementLike | null = null;
  /** Seconds; updated on every presented frame. */
  currentTime = 0;
  /** The loaded video's own duration and size; kept until the next video loads (0 before any). */
  duration = 0;
  videoWidth = 0;
  videoHeight = 0;
  paused = true;
  /** True between `holdSources` and its release. */
  sourcesHeld = false;

  /** Called when a video's metadata has loaded (the inputs store records it). */
  onLoadedVideo: (video: LoadedVideo) => void = () => {};
  readonly #frameListeners = new Set<(time: number) => void>();
  #frameHandle: number | null = null;
  /** When a frame callback last arrived (performance clock, ms); -Infinity before any. */
  #lastFrameCallback = -Infinity;
  #fallbackLoop = 0;
  #canPlayActions: (() => void)[] = [];
  /** Asks the view for a fresh element (see `setSource`); null when the element cannot be renewed. */
  #renewElement: (() => void) | null = null;
  /** Between asking for a fresh element and its arrival: sources and actions wait for it. */
  #renewing = false;
  /** Actions asked for while there was no usable element; run when one is attached. */
  #elementActions: ((element: VideoElementLike) => void)[] = [];
  /** While sources are held, the last one asked for (undefined: none asked for). */
  #heldSource: string | null | undefined = undefined;

  constructor() {
    makeObservable(this, {
      element: observableRef,
      currentTime: observable,
      duration: observable,
      videoWidth: observable,
      videoHeight: observable,
      paused: observable,
      sourcesHeld: observable,
      attach: action,
      seek: action,
    });
  }

  /** Whether a video has been loaded since start-up (the view hides the player until then). */
  get hasVideo(): boolean {
    return this.videoWidth > 0;
  }

  /** Calls `listener` with the current time on every presented frame. */
  onFrame(listener: (time: number) => void): () => void {
    this.#frameListeners.add(listener);
    return () => this.#frameListeners.delete(listener);
  }

  /**
   * Runs `action` with the element now, or, while there is none (the view has
   * not mounted it yet, or a fresh one is on its way), once it is attached: a
   * user's action never meets a missing element.
   */
  withElement(action: (element: VideoElementLike) => void): void {
    if (this.element && !this.#renewing) action(this.element);
    else this.#elementActions.push(action);
  }

  /** Runs `action` once, the next time the element can play. */
  whenCanPlay(action: () => void): void {
    this.#canPlayActions.push(action);
  }

  /**
   * Takes over the element: muted, anonymous cross-origin (frames can be read
   * back). `renew`, when given, makes the view replace the element with a fresh
   * one, which then arrives through `attach`. Returns the detach.
   */
  attach(element: VideoElementLike, renew?: () => void): () => void {
    this.#renewElement = renew ?? null;
    this.#renewing = false;
    element.muted = true;
    element.crossOrigin = 'anonymous';
    const listeners: [string, () => void][] = [
      ['loadedmetadata', () => this.#loadedMetadata()],
      ['loadeddata', () => this.#presented()],
      [
        'play',
        () => {
          action(() => (this.paused = false))();
          this.#followPlaybackWithoutFrameCallbacks(element);
        },
      ],
      ['pause', action(() => (this.paused = true))],
      ['canplay', () => this.#canPlay()],
    ];
    if (!element.requestVideoFrameCallback) {
      // Without per-frame callbacks, follow the time and seek events.
      listeners.push(['timeupdate', () => this.#report()], ['seeked', () => this.#report()]);
    } else {
      listeners.push(['seeked', () => this.#frameCallbacksSilent() && this.#report()]);
    }
    for (const [type, listener] of listeners) element.addEventListener(type, listener);
    this.element = element;
    for (const waiting of this.#elementActions.splice(0)) waiting(element);
    return action(() => {
      for (const [type, listener] of listeners) element.removeEventListener(type, listener);
      if (this.#frameHandle !== null) element.cancelVideoFrameCallback?.(this.#frameHandle);
      this.#frameHandle = null;
      if (this.#fallbackLoop) cancelAnimationFrame(this.#fallbackLoop);
      this.#fallbackLoop = 0;
      if (this.element === element) this.element = null;
    });
  }

  /**
   * Plays `url` (or empties the player for null). While a fresh element is on
   * its way a source is not set: whoever selects the input sets it again once
   * the element arrives.
   */
  setSource(url: string | null): void {
    if (this.sourcesHeld) {
      this.#heldSource = url;
      return;
    }
    const element = this.element;
    if (!element) return;
    if (url !== null) {
      if (!this.#renewing) element.src = url;
      return;
    }
    if (!element.src) return;
    element.removeAttribute?.('src');
    element.load?.();
    // WebKit takes a load() as the page preparing to play: from then on the
    // element buffers every source it gets whole to disk, reading the entire
    // recording while processing reads it too. The next video gets a fresh element.
    if (this.#renewElement) {
      this.#renewing = true;
      this.#renewElement();
    }
  }

  /**
   * Until the returned release is called, sources are remembered instead of
   * loaded (an unattended run leaves the cores to processing); the release
   * loads the last one asked for.
   */
  holdSources(): () => void {
    this.#heldSource = undefined;
    runInAction(() => (this.sourcesHeld = true));
    return () => {
      if (!this.sourcesHeld) return;
      runInAction(() => (this.sourcesHeld = false));
      const url = this.#heldSource;
      this.#heldSource = undefined;
      if (url !== undefined) this.setSource(url);
    };
  }

  /** Moves to `time` and pauses. */
  seek(time: number): void {
    log.info(`[video] goto t=${time}`);
    this.withElement((element) => {
      element.currentTime = time;
      element.pause();
    });
  }

  /** Starts playback; a refusal (no source, a format the engine cannot play) is logged. */
  play(): void {
    const started = this.element?.play();
    if (started) started.catch((error: unknown) => log.warn('[video] playback did not start:', error));
  }

  pause(): void {
    this.element?.pause();
  }

  /** Plays when paused, pauses when playing (the selected clip card's button). */
  togglePlayback(): void {
    if (this.paused) this.play();
    else this.pause();
  }

  /** The frame-stepping keys: "," one frame back, "." one forward, both pausing.
   *  Keys typed into text fields are left alone. Returns whether it acted. */
  handleKey(event: { key: string; target?: unknown }): boolean {
    if (event.key !== ',' && event.key !== '.') return false;
    if (isTextTarget(event.target)) return false;
    const element = this.element;
    if (!element) return false;
    element.pause();
    element.currentTime = element.currentTime + (event.key === ',' ? -FRAME_STEP : FRAME_STEP);
    return true;
  }

  #loadedMetadata(): void {
    const element = this.element;
    if (!element) return;
    const video = { duration: element.duration, videoWidth: element.videoWidth, videoHeight: element.videoHeight };
    action(() => {
      this.duration = video.duration;
      this.videoWidth = video.videoWidth;
      this.videoHeight = video.videoHeight;
    })();
    this.onLoadedVideo(video);
  }

  /** First frame data, then every presented frame. */
  #presented(): void {
    this.#report();
    const element = this.element;
    if (!element?.requestVideoFrameCallback) return;
    if (this.#frameHandle !== null) element.cancelVideoFrameCallback?.(this.#frameHandle);
    this.#frameHandle = element.requestVideoFrameCallback(() => {
      this.#frameHandle = null;
      this.#lastFrameCallback = performance.now();
      this.#presented();
    });
  }

  /** No frame callback for a while: the engine has the call but does not make it. */
  #frameCallbacksSilent(): boolean {
    return performance.now() - this.#lastFrameCallback > 250;
  }

  /**
   * Some engines offer requestVideoFrameCallback but never call it (WebKitGTK
   * drawing the page without GPU compositing). While playing, an
   * animation-frame loop reports the frames when the callbacks stay silent.
   */
  #followPlaybackWithoutFrameCallbacks(element: VideoElementLike): void {
    if (!element.requestVideoFrameCallback || typeof requestAnimationFrame !== 'function' || this.#fallbackLoop) return;
    const tick = () => {
      this.#fallbackLoop = 0;
      if (this.element !== element || element.paused) return;
      if (this.#frameCallbacksSilent()) this.#report();
      this.#fallbackLoop = requestAnimationFrame(tick);
    };
    this.#fallbackLoop = requestAnimationFrame(tick);
  }

  #report(): void {
    const element = this.element;
    if (!element) return;
    const time = element.currentTime;
    action(() => (this.currentTime = time))();
    for (const listener of this.#frameListeners) listener(time);
  }

  #canPlay(): void {
    const actions = this.#canPlayActions;
    this.#canPlayActions = [];
    for (const run of actions) run();
  }
}
