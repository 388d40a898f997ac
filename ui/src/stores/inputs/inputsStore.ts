// The list of input videos, the selected one, and the media server's
// credentials that the player's URLs carry. The list is stored under "inputs"
// after each add, remove and clear, when an input finishes processing, and when
// the processing controller asks (a run's start and stop); metadata and partial
// progress ride along with the next such write. Observable: views redraw on `inputs` (read it, or
// `revision`, to follow metadata and error changes), `progressRevision` (to
// follow progress), `selected` and `credentials`. Interface thread only.
import { action, computed, makeObservable, observable, observableRef, runInAction } from 'mobx';
import type { Shell } from '../../shell/api';
import { log } from '../../support/log';
import { StoreWriter, readStoredList, reportUnreadable } from '../persist';
import { NoticeBoard } from '../notices/noticeBoard';
import { extensionOf, fileName, VIDEO_EXTENSIONS, type Input, type InputMetadata } from '../../domain/inputs/input';
import type { LoadedVideo, PlayerStore, VideoElementLike } from './player';
import { ProcessRunner } from '../media/ffmpegProcess';
import { probeVideo } from './probeVideo';
import { errorText } from '../../support/errors';

export interface MediaCredentials {
  port: number;
  accessToken: string;
}

const INPUTS_KEY = 'inputs';

/**
 * The player URL of a local file: the media server decodes the request path
 * twice, so each path segment is percent-encoded twice; any file name (spaces,
 * "#", "?", "%") then reaches the server unchanged.
 */
export function mediaUrl(credentials: MediaCredentials, path: string): string {
  const encoded = path
    .split('/')
    .map((segment) => encodeURIComponent(encodeURIComponent(segment)))
    .join('/');
  return `http://localhost:${credentials.port}/${encoded}?access_token=${encodeURIComponent(credentials.accessToken)}`;
}

function storedForm(input: Input): Input {
  const out: Input = { path: input.path };
  if (input.progress !== undefined) out.progress = input.progress;
  if (input.metadata !== undefined) out.metadata = input.metadata;
  return out;
}

export class InputsStore {
  /** Bumped on every change of the list or of an input's metadata or error. */
  revision = 0;
  /**
   * Bumped when progress changed, at most every `progressRedrawMs()` (the last
   * change always lands). Kept apart from `revision`, and paced, because a job
   * reports progress with every result: what shows progress redraws a few
   * times a second whatever the result rate, and nothing else redraws.
   */
  progressRevision = 0;
  /** The pacing of progress redraws; the page slows it where each redraw is a CPU repaint. */
  progressRedrawMs: () => number = () => 250;
  #progressRedrawTimer: ReturnType<typeof setTimeout> | null = null;
  #lastProgressRedraw = -Infinity;
  selected: Input | null = null;
  /** Path of the video last put in the player; processing needs one. */
  loadedVideoPath: string | null = null;
  credentials: MediaCredentials | null = null;
  /** Resolves when the start-up restore has finished. */
  restored: Promise<void> = Promise.resolve();

  #list: Input[] = [];
  readonly #writer: StoreWriter;
  readonly #removedListeners = new Set<(input: Input | null) => void>();
  readonly #metadataListeners = new Set<(input: Input) => void>();
  #probeRunner: ProcessRunner | null = null;
  #detachVideo: (() => void) | null = null;

  constructor(
    private readonly shell: Shell,
    readonly player: PlayerStore,
    /** Where dropped entries and failed writes are shown. */
    private readonly notices: NoticeBoard = new NoticeBoard(),
  ) {
    this.#writer = new StoreWriter(shell, INPUTS_KEY, () => JSON.stringify(this.#list.map(storedForm), null, 2), '[inputs]', 0, notices);
    player.onLoadedVideo = (video) => this.#loadedVideo(video);
    makeObservable(this, {
      revision: observable,
      progressRevision: observable,
      selected: observableRef,
      loadedVideoPath: observable,
      credentials: observableRef,
      inputs: computed,
      selectedDuration: computed,
      publish: action,
      setProgress: action,
      selectInput: action,
      deselect: action,
      removeInput: action,
      clearInputs: action,
      setCredentials: action,
    });
  }

  /** The inputs in the order added; paths are unique. */
  get inputs(): readonly Input[] {
    void this.revision;
    return this.#list.slice();
  }

  /** The list without tracking (hot paths). */
  get list(): readonly Input[] {
    return this.#list;
  }

  /** Duration of the selected input: its metadata's, else the player's own. */
  get selectedDuration(): number {
    // Metadata is set in place (then published): follow the revision too.
    void this.revision;
    return this.selected?.metadata?.duration ?? this.player.duration;
  }

  /** Tells views that inputs changed in place (progress, metadata, error). */
  publish(): void {
    this.revision++;
  }

  /** Writes the list after the current event. */
  persist(): void {
    this.#writer.schedule();
  }

  /** Writes any pending change now. */
  flush(): Promise<void> {
    return this.#writer.flush();
  }

  /** Called with the removed input (null when all were cleared). */
  onRemoved(listener: (input: Input | null) => void): () => void {
    this.#removedListeners.add(listener);
    return () => this.#removedListeners.delete(listener);
  }

  /** Called after the selected input got the metadata of its loaded video. */
  onMetadata(listener: (input: Input) => void): () => void {
    this.#metadataListeners.add(listener);
    return () => this.#metadataListeners.delete(listener);
  }

  setCredentials(credentials: MediaCredentials | null): void {
    this.credentials = credentials;
  }

  /** Fetches the media server's port and token (once, at start-up). */
  async fetchCredentials(): Promise<void> {
    const [port, accessToken] = await Promise.all([this.shell.getPort(), this.shell.getAccessToken()]);
    this.setCredentials({ port, accessToken });
  }

  /** Validates and appends one input; a path without extension is read as a folder. */
  async addInput(record: Input): Promise<void> {
    log.info('[inputs] addInput', record);
    const extension = extensionOf(record.path);
    if (extension === null) {
      await this.addFolder(record.path);
      return;
    }
    if (!VIDEO_EXTENSIONS.includes(extension)) {
      log.error(`[inputs] ${record.path} has invalid extension`);
      this.notices.add(`"${fileName(record.path)}" was not added: a video's name must end in ${VIDEO_EXTENSIONS.map((e) => `.${e}`).join(', ')} (in lower case).`);
      return;
    }
    if (this.#list.some((i) => i.path === record.path)) {
      log.warn(`[inputs] ${record.path} already added; skipping`);
      return;
    }
    action(() => {
      this.#list.push({ ...storedForm(record) });
      this.publish();
      if (!this.selected) this.selectInput(this.#list[this.#list.length - 1]!);
    })();
    this.persist();
  }

  /** Adds the videos directly inside a folder (no recursion). */
  async addFolder(path: string): Promise<void> {
    let entries;
    try {
      entries = await this.shell.fs.readDir(path);
    } catch (error) {
      log.error(`[inputs] Could not list ${path}:`, error);
      this.notices.add(`Nothing was added from "${path}": ${errorText(error)}`);
      return;
    }
    let videos = 0;
    for (const entry of entries) {
      const extension = extensionOf(entry.name);
      if (extension === null) {
        log.error(`[inputs] ${entry.path} has no extension; skipping`);
        continue;
      }
      if (VIDEO_EXTENSIONS.includes(extension)) {
        videos++;
        await this.addInput({ path: entry.path });
      }
    }
    if (videos === 0) this.notices.add(`Nothing was added from the folder "${path}": it holds no video files.`);
  }

  /** "Add videos": the shell's file picker, then each chosen video in order. */
  async pickVideos(): Promise<void> {
    try {
      const paths = await this.shell.dialog.openFiles({ title: 'Add videos', filters: [{ name: 'Video', extensions: [...VIDEO_EXTENSIONS] }] });
      for (const path of paths) await this.addInput({ path });
    } catch (error) {
      log.error('[inputs] Could not add videos:', error);
      this.notices.add(`Videos could not be added: ${errorText(error)}`);
    }
  }

  /** The input of `path`, if listed. */
  byPath(path: string): Input | undefined {
    return this.#list.find((i) => i.path === path);
  }

  /** Percent processed of the input at `path`; reading it follows the paced progress redraws. */
  progressOf(path: string): number | undefined {
    void this.progressRevision;
    return this.byPath(path)?.progress;
  }

  /**
   * The player's element, from the view (null when it unmounts). `renew` makes
   * the view replace the element with a fresh one. A selection made before the
   * element existed loads now.
   */
  setVideoElement(video: VideoElementLike | null, renew?: () => void): void {
    this.#detachVideo?.();
    this.#detachVideo = video ? this.player.attach(video, renew) : null;
    const selected = this.selected;
    if (video && selected && this.credentials) {
      this.deselect();
      this.selectInput(selected);
    }
  }

  /** Developer hook (script console). */
  async addFromUrl(path: string): Promise<void> {
    await this.addInput({ path });
    log.info(`[inputs] added ${path}`);
  }

  removeInput(input: Input): void {
    if (this.selected?.path === input.path) this.deselect();
    for (const listener of this.#removedListeners) listener(input);
    this.#list = this.#list.filter((i) => i.path !== input.path);
    this.publish();
    this.persist();
  }

  clearInputs(): void {
    this.#list = [];
    for (const listener of this.#removedListeners) listener(null);
    this.deselect();
    this.publish();
    this.persist();
  }

  /** Shows the input in the player (loading it through the media server). */
  selectInput(input: Input): void {
    if (this.selected?.path === input.path) return;
    this.selected = input;
    this.loadedVideoPath = input.path;
    if (!this.player.element) {
      log.warn('[input] No video element');
      return;
    }
    if (!this.credentials) {
      log.warn('[input] No localhost credentials');
      return;
    }
    this.player.setSource(mediaUrl(this.credentials, input.path));
  }

  deselect(): void {
    this.selected = null;
    this.player.setSource(null);
  }

  /** Restores the remembered list (start-up); `restored` resolves when done. */
  restoreInputs(): Promise<void> {
    this.restored = (async () => {
      let records: Input[];
      try {
        const text = await this.shell.store.get(INPUTS_KEY);
        if (text === null) return;
        records = readStoredList(text, readStoredInput, { tag: '[inputs]', what: 'inputs', notices: this.notices });
      } catch (error) {
        reportUnreadable('[inputs] Could not restore the inputs:', 'inputs', error, this.notices);
        return;
      }
      for (const record of records) await this.addInput(record);
    })();
    return this.restored;
  }

  /** Progress of a run; a finished input (100) is written to the store at once,
   *  so it reads "Done" after a restart. */
  setProgress(input: Input, progress: number): void {
    input.progress = progress;
    if (progress >= 100) this.persist();
    const sinceRedraw = performance.now() - this.#lastProgressRedraw;
    const interval = this.progressRedrawMs();
    if (progress >= 100 || sinceRedraw >= interval) this.#redrawProgress();
    else this.#progressRedrawTimer ??= setTimeout(() => runInAction(() => this.#redrawProgress()), interval - sinceRedraw);
  }

  #redrawProgress(): void {
    if (this.#progressRedrawTimer !== null) clearTimeout(this.#progressRedrawTimer);
    this.#progressRedrawTimer = null;
    this.#lastProgressRedraw = performance.now();
    this.progressRevision++;
  }

  setError(input: Input, error: string | undefined): void {
    if (error === undefined) delete input.error;
    else input.error = error;
    this.publish();
  }

  /**
   * Reads the input's frame size and duration with ffprobe when the player has
   * not reported them (not loaded yet, or held during an unattended run).
   * Resolves false, with the reason logged, when the file cannot be read.
   */
  async probeMetadata(input: Input): Promise<boolean> {
    if (input.metadata && input.metadata.videoWidth > 0) return true;
    this.#probeRunner ??= new ProcessRunner(this.shell);
    try {
      const metadata = await probeVideo(this.#probeRunner, input.path);
      if (!(input.metadata && input.metadata.videoWidth > 0)) this.#setMetadata(input, metadata);
      return true;
    } catch (error) {
      log.warn('[inputs] Could not read the video size:', errorText(error));
      return false;
    }
  }

  #loadedVideo(video: LoadedVideo): void {
    const input = this.selected;
    if (!input) {
      log.warn('[video] Video loaded without selected input (how?)');
      return;
    }
    this.#setMetadata(input, { duration: video.duration, videoWidth: video.videoWidth, videoHeight: video.videoHeight });
  }

  #setMetadata(input: Input, metadata: InputMetadata): void {
    action(() => {
      input.metadata = metadata;
      this.publish();
    })();
    for (const listener of this.#metadataListeners) listener(input);
  }
}

/**
 * A stored input in its loaded form, or null when it has no path. Progress and
 * metadata of the wrong form are left out (both are measured again).
 */
function readStoredInput(entry: unknown): Input | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const r = entry as Record<string, unknown>;
  if (typeof r.path !== 'string' || r.path === '') return null;
  const input: Input = { path: r.path };
  if (typeof r.progress === 'number' && Number.isFinite(r.progress)) input.progress = r.progress;
  const m = r.metadata as Record<string, unknown> | null | undefined;
  const size = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
  if (m && typeof m === 'object' && size(m.duration) && size(m.videoWidth) && size(m.videoHeight)) {
    input.metadata = { duration: m.duration as number, videoWidth: m.videoWidth as number, videoHeight: m.videoHeight as number };
  }
  return input;
}

export { fileName };
