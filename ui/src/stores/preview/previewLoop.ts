// The live preview: while a trigger is edited or "Visualize triggers" is on,
// runs the preview targets on the frame the player shows, one pass after
// another, and publishes what the overlays draw. Passes never overlap; the
// recognitions of one pass run in parallel on the OCR workers. Interface thread.
import { makeAutoObservable, runInAction } from 'mobx';
import type { RootStore } from '../root/rootStore';
import { buildJobRequest, computeCropRect, triggerToJson, type RgbaImage, type Trigger } from '../../domain';
import type { Input } from '../../domain/inputs/input';
import type { FramePreviewAnswer } from '../../shell/api';
import type { RgbaImageLike } from './ocrService';
import { log } from '../../support/log';
import { ignoredNote } from './ignoredNote';
import { errorText } from '../../support/errors';

/** The triggers the preview works on. */
export function previewTargets(edited: Trigger | null, triggers: readonly Trigger[], visualizeAll: boolean): Trigger[] {
  if (edited) {
    if (edited.linkedTo === undefined) return [edited];
    const target = triggers.find((t) => t.id === edited.linkedTo);
    return target ? [target] : [];
  }
  return visualizeAll ? triggers.filter((t) => t.enabled && t.linkedTo === undefined) : [];
}

/** The frame the video shows, as RGBA pixels at its own size (null without frame data). */
export function currentFrame(video: HTMLVideoElement, canvas: HTMLCanvasElement): RgbaImage | null {
  if (video.readyState < 2 || video.videoWidth === 0) return null;
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.drawImage(video, 0, 0);
  const image = context.getImageData(0, 0, canvas.width, canvas.height);
  return { width: image.width, height: image.height, data: image.data };
}

/** What one overlay over the player draws. */
export interface OverlayTarget {
  id: string;
  /** Crop rectangle in frame pixels. */
  rect: { x: number; y: number; width: number; height: number };
  filtered: RgbaImageLike | null;
  text: string;
  matched: boolean;
  /** Why this reading (or processing's reading at this time) does not count, if it does not. */
  note?: string | null;
}

/** The overlays over the player: the frame size and one entry per preview target. */
export interface PreviewOverlaysState {
  frameWidth: number;
  frameHeight: number;
  targets: readonly OverlayTarget[];
}

/** A trigger as written, less what does not change its reading (the title). */
function readingPart(trigger: Trigger): object {
  const { title: _title, ...rest } = triggerToJson(trigger);
  return rest;
}

/** How long the loop waits before looking again when nothing it reads has changed. */
const UNCHANGED_WAIT_MS = 50;

export class PreviewLoop {
  visualizeAll = false;
  running = false;
  /** Bumped after each pass so the overlays redraw. */
  passes = 0;
  /** Made on the first pass over the player (none exists where there is no page). */
  #canvas: HTMLCanvasElement | null = null;

  constructor(private readonly app: RootStore) {
    makeAutoObservable<PreviewLoop, 'app'>(this, { app: false });
  }

  get targets(): Trigger[] {
    const configs = this.app.configs;
    void configs.revision;
    return previewTargets(configs.editedTrigger, configs.selectedTriggers, this.visualizeAll);
  }

  /** What the overlays draw: one entry per target, from its last pass. */
  get overlays(): PreviewOverlaysState {
    void this.passes;
    const { videoWidth: W, videoHeight: H } = this.app.player;
    return {
      frameWidth: W,
      frameHeight: H,
      targets: this.targets.map((t) => ({
        id: t.id,
        rect: computeCropRect(t.cropFunction, W, H),
        filtered: t.filters.length > 0 && t.filteredImage.width > 0 ? t.filteredImage : null,
        text: t.recognizedText.text,
        matched: t.recognizedText.matched,
        note: this.#note(t),
      })),
    };
  }

  /** Why the target's reading on screen, or processing's at this time, does not count. */
  #note(trigger: Trigger): string | null {
    const input = this.app.inputs.selected;
    const ignored = input ? this.app.series.find(trigger.id, input.path)?.ignored : undefined;
    void this.app.series.revision;
    const live = trigger.recognizedText.confidence;
    return ignoredNote(trigger, live, ignored, this.app.player.currentTime, this.app.processing.samplesPerSecond);
  }

  setVisualizeAll(on: boolean): void {
    this.visualizeAll = on;
    this.start();
  }

  /** Starts the loop unless it runs. Only a page has frames to read: elsewhere (the stores under Node) nothing starts. */
  start(): void {
    if (this.running || typeof document === 'undefined') return;
    this.running = true;
    void this.#iterate();
  }

  async #iterate(): Promise<void> {
    for (;;) {
      if (!this.app.configs.editedTrigger && !this.visualizeAll) {
        runInAction(() => (this.running = false));
        this.#lastPass = null;
        return;
      }
      const video = this.app.player.element as HTMLVideoElement | null;
      const targets = this.targets;
      const key = video ? this.#passKey(targets, video.currentTime) : null;
      if (key !== null && key === this.#lastPass) {
        // The same frame and the same triggers read again would read the same:
        // a paused video is read once, not once per iteration.
        await new Promise((resolve) => setTimeout(resolve, UNCHANGED_WAIT_MS));
        continue;
      }
      const seeking = video?.seeking ?? true;
      const frame = video ? currentFrame(video, (this.#canvas ??= document.createElement('canvas'))) : null;
      if (frame) {
        await this.pass(targets, frame, video!.currentTime);
        // Mid-seek the player may still hold the old picture: read again once it has the new one.
        this.#lastPass = seeking ? null : key;
      }
      // Next iteration after the pending interface work.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  }

  /** The player's time of each trigger's last clip from the preview. */
  #clipAddedAt = new WeakMap<Trigger, number>();

  /** What the last pass read: the player's time, the input, the settings and the targets as written. */
  #lastPass: string | null = null;

  #passKey(targets: readonly Trigger[], time: number): string {
    const { samplesPerSecond, fastDecode } = this.app.processing;
    const { videoWidth, videoHeight } = this.app.player;
    return JSON.stringify([time, this.app.inputs.selected?.path ?? null, samplesPerSecond, fastDecode, videoWidth, videoHeight,
      targets.filter((t) => t.enabled).map((t) => [this.#identity(t), readingPart(t)])]);
  }

  /** A number per trigger object: a rebuilt trigger (fresh, unread state) is a new target even when written the same. */
  #identities = new WeakMap<Trigger, number>();
  #nextIdentity = 0;
  #identity(trigger: Trigger): number {
    let id = this.#identities.get(trigger);
    if (id === undefined) this.#identities.set(trigger, (id = this.#nextIdentity++));
    return id;
  }

  /** One pass over `targets` on `frame` at video time `time`: processing's own
   *  reading of the sample it takes there when the backend can give it, else
   *  the interface's reading of the player's frame. */
  async pass(targets: readonly Trigger[], frame: RgbaImage, time: number): Promise<void> {
    try {
      const enabled = targets.filter((t) => t.enabled);
      const input = this.app.inputs.selected;
      const read = input ? await this.#backendReading(enabled, input, time) : null;
      if (!read) await this.#interfaceReading(enabled, frame);
      for (const trigger of enabled) {
        if (!trigger.readsText || !trigger.recognizedText.text || !trigger.recognizedText.matched || !input) continue;
        // One detection per trigger and moment: tuning a trigger (its id typed, a
        // filter changed) on the paused frame reads it again but is not a new moment.
        if (this.#clipAddedAt.get(trigger) === time) continue;
        this.#clipAddedAt.set(trigger, time);
        this.app.clips.addClip(time, trigger, input.path);
      }
    } catch (error) {
      log.error(errorText(error));
    } finally {
      runInAction(() => this.passes++);
    }
  }

  /** The request the backend's preview last refused; the interface's own
   *  reading stands in until the request changes. */
  #backendRefused: string | null = null;

  async #backendReading(targets: readonly Trigger[], input: Input, time: number): Promise<boolean> {
    const texts = targets.filter((t) => t.readsText);
    if (texts.length === 0) return false;
    const processing = this.app.processing;
    const request = buildJobRequest(input, texts, '', processing.samplesPerSecond, false, processing.fastDecode);
    // A request refused once is not sent again; any change to it (the input, a
    // setting, the trigger being edited) is tried anew.
    const key = JSON.stringify(request);
    if (this.#backendRefused === key) return false;
    let answer: FramePreviewAnswer;
    try {
      answer = await this.app.shell.previewFrame(request as unknown as Record<string, unknown>, time);
    } catch (error) {
      this.#backendRefused = key;
      log.warn(`[preview] processing's preview is not available (${error instanceof Error ? error.message : String(error)}); the preview reads the player's frame`);
      return false;
    }
    this.#backendRefused = null;
    runInAction(() => {
      for (const result of answer.results) {
        const trigger = texts.find((t) => t.id === result.triggerId);
        if (trigger) trigger.showReading(decodeImage(result.image), result.value, result.confidence);
      }
    });
    return true;
  }

  async #interfaceReading(targets: readonly Trigger[], frame: RgbaImage): Promise<void> {
    const recognitions: Promise<unknown>[] = [];
    for (const trigger of targets) {
      trigger.crop(frame);
      trigger.filter();
      if (trigger.ai.tag !== 'ocr' && trigger.ai.type !== 'tesseract') continue;
      recognitions.push(trigger.recognize());
    }
    await Promise.all(recognitions);
  }
}

/** The backend's base64 RGBA pixels as an image. */
export function decodeImage(image: FramePreviewAnswer['results'][number]['image']): RgbaImage {
  const bytes = Uint8ClampedArray.from(atob(image.rgba), (c) => c.charCodeAt(0));
  if (bytes.length !== image.width * image.height * 4) throw new Error(`the preview image holds ${bytes.length} bytes, not ${image.width} x ${image.height} pixels`);
  return { width: image.width, height: image.height, data: bytes };
}
