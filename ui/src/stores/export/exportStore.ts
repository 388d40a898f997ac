// The export store: the run of saving clips with ffmpeg (what is cut and how,
// progress, results, the stop) over its settings (exportSettings.ts, the class
// it extends). Each file goes through outputWriter.ts (partial name, checks,
// the one ffmpeg process); the editor timeline files beside the clips come from
// timelineWriter.ts. Interface thread only. One export sequence runs at a time;
// `abortExport` stops it (window closing). The run's observable state changes
// only through `change`. The clips folder is created (with its parents) when
// missing.
import { action, makeObservable, observable } from 'mobx';
import type { Clip } from '../../domain/clips/clip';
import type { Shell } from '../../shell/api';
import { log } from '../../support/log';
import { errorText } from '../../support/errors';
import { telemetry } from '../../support/telemetry';
import { combineClips } from '../../domain/export/combine';
import { pickMoments, type ReelMoment } from '../../domain/export/reel';
import { concatList, cutArgs, verticalArgs, exactCopyArgs, exactEncodeArgs, exactJoinArgs, stitchArgs } from '../../domain/media/ffmpegArgs';
import { planExactCut } from '../../domain/export/exactCut';
import { verticalFilter, type Region } from '../../domain/export/vertical';
import type { TimelineFormat } from '../../domain/timeline/timelineClip';
import type { ProcessOutcome } from '../media/ffmpegProcess';
import {
  clipOutputPath,
  extensionOf,
  inputsDifferFromOutput,
  inputNames,
  numberPerInput,
  partPath,
} from '../../domain/export/naming';
import { ExportSettings, type ExportSettingsOptions } from './exportSettings';
import { ReelRender } from './highlightReel';
import { ffmpegLog, OutputWriter, STOPPED } from './outputWriter';
import { initTempDir, tempDirPath } from './tempDir';
import { timelineClips, writeTimelines, type TimelineCut } from './timelineWriter';

export { REEL_BATCH, ffmpegTime } from './highlightReel';
export type { ChosenSaveMode, CutMode, ReelSettings, SaveMode } from '../../domain/export/settings';

export interface ExportResult {
  /** The file written or attempted. */
  videoPath: string;
  /** Absent on success. */
  error?: string;
  /** The input a clip file was cut from (clip files only). */
  inputPath?: string;
}

export interface ExportStoreOptions extends ExportSettingsOptions {
  /** Paths of every input in the inputs list (the re-encode check looks at all
   *  of them); defaults to the inputs that have clips. */
  inputs?: () => readonly string[];
  /** Delay between the last step and progress returning to none (ms). */
  idleDelayMs?: number;
  /** Title of a trigger (chapter names, timeline labels); defaults to its id. */
  triggerTitle?: (id: string) => string;
  /** The first trigger's region (fractions of the frame) for the vertical inset, or null. */
  insetRegion?: () => Region | null;
  /** Inputs whose clip names were given out before the inputs of this export,
   *  in that order (see `inputNames`): keeps every input's names stable. */
  namedInputs?: () => readonly string[];
  /** Whether an existing file at this path may be replaced (one that an earlier
   *  export of the caller wrote and recorded); default: never. */
  mayReplace?: (path: string) => boolean;
}

/** A change of the run's observable state (and of the settings a run sets);
 *  `result` is added to the results. */
type RunChange = Partial<Pick<ExportStore, 'progress' | 'totalSteps' | 'results' | 'isExporting' | 'notice' | 'saveMode' | 'reEncode'>> & {
  result?: ExportResult;
};

const BUSY = '[export] An export is already running';

export class ExportStore extends ExportSettings {
  /** Finished steps during an export, null while idle. */
  progress: number | null = null;
  totalSteps = 0;
  results: ExportResult[] = [];
  /** True from the start of an export (or single save) until progress is none again. */
  isExporting = false;
  /** A message for the user that is not an export result (a refused request). */
  notice: string | null = null;

  private readonly writer: OutputWriter;
  private readonly idleDelayMs: number;
  private sequence: Promise<unknown> | null = null;
  /** The clips the last export wrote, as cut (null before any export). */
  private lastExported: Clip[] | null = null;
  private lastCut: TimelineCut = { mode: 'copy', vertical: false };
  /** A trigger's title (chapter names, timeline labels, captions). */
  private readonly title = (id: string): string => this.options.triggerTitle?.(id) ?? id;

  constructor(
    shell: Shell,
    private readonly clips: () => readonly Clip[],
    private readonly options: ExportStoreOptions = {},
  ) {
    super(shell, options);
    this.writer = new OutputWriter(shell, (path) => this.options.mayReplace?.(path) ?? false);
    this.idleDelayMs = options.idleDelayMs ?? 500;
    makeObservable<ExportStore, 'change'>(this, {
      progress: observable,
      totalSteps: observable,
      results: observable,
      isExporting: observable,
      notice: observable,
      exportChosenTimeline: action,
      setResults: action,
      dismissNotice: action,
      saveAllClips: action,
      exportTimeline: action,
      saveClip: action,
      abortExport: action,
      change: action,
    });
  }

  /** The moments a reel made now would show, in its order. */
  get reelMoments(): ReelMoment[] {
    return pickMoments(this.clips(), this.reel, this.title);
  }

  /** "Export timeline": the chosen format's file of the clips as exported (or as an export now would cut them). */
  exportChosenTimeline(): Promise<unknown> {
    return this.exportTimeline([this.timelineFormat]);
  }

  /** Replaces the results (the clips JSON file reports through them too). */
  setResults(results: ExportResult[]): void {
    this.results = results;
  }

  dismissNotice(): void {
    this.notice = null;
  }

  /** Export all: "together" or "separate" by the mode. Refused (empty result)
   *  while another export runs. Resolves with this export's results once
   *  progress is none again. */
  async saveAllClips(): Promise<ExportResult[]> {
    if (this.isExporting) return this.refuse(BUSY, []);
    this.begin();
    return this.track(async () => {
      this.autoReEncodeCheck();
      await this.makeFolder();
      try {
        if (this.saveMode === 'together') await this.saveTogether();
        else if (this.saveMode === 'reel') await this.saveReel();
        else await this.saveSeparate();
        if (this.timelineFormats.length) {
          if (!this.writer.stopped) await this.writeTimelines(this.timelineFormats);
          await this.idle();
        }
      } catch (error) {
        // Only a temporary folder that cannot be made gets here; steps keep their own errors.
        telemetry().captureException(error, { area: 'export' });
        this.addResult(this.clipsFolder + this.outputFilename, errorText(error));
        this.change({ progress: null });
      }
      return this.results.slice();
    });
  }

  /** "Export timeline": writes the editor timelines of the clips as the last
   *  export saved them (or as an export now would, before any) into the clips
   *  folder. Replaces the results like an export. */
  async exportTimeline(formats: readonly TimelineFormat[]): Promise<ExportResult[]> {
    if (this.isExporting) return this.refuse(BUSY, []);
    this.begin();
    this.change({ totalSteps: formats.length });
    return this.track(async () => {
      await this.makeFolder();
      await this.writeTimelines(formats);
      await this.idle();
      return this.results.slice();
    });
  }

  /** Saves one clip alone, numbered over the whole store. Refused with a notice
   *  while an export runs (the two would share progress and results). */
  async saveClip(clip: Clip): Promise<ExportResult | null> {
    if (this.isExporting) return this.refuse('Wait for the running export to finish before saving a single clip.', null);
    log.info('[export] Saving single clip');
    const previousMode = this.saveMode;
    this.begin();
    this.change({ saveMode: 'single', totalSteps: 1 });
    telemetry().track('saveClips', { mode: 'single', numClips: 1 });
    return this.track(async () => {
      try {
        const { n, listed } = this.numberInStore(clip);
        await this.makeFolder();
        const result = await this.writeClip(clip, this.outputPath(clip, n, listed));
        this.change({ progress: 1 });
        await this.idle();
        return result;
      } finally {
        this.change({ saveMode: previousMode });
      }
    });
  }

  /** Stops the running export: kills its ffmpeg, removes that step's partial
   *  output and skips the remaining steps. Resolves once ffmpeg has ended and
   *  the partial file is gone (the sequence has ended). */
  async abortExport(): Promise<void> {
    if (!this.sequence) return;
    await this.writer.stop();
    await this.sequence.catch(() => undefined);
  }

  // ---- the run's state ------------------------------------------------------

  /** The one place the run's observable state changes. */
  private change({ result, ...fields }: RunChange): void {
    Object.assign(this, fields);
    if (result) this.results.push(result);
  }

  private begin(): void {
    this.writer.reset();
    this.change({ isExporting: true, notice: null, results: [], progress: 0 });
  }

  /** Runs `body` as the export sequence; progress is none again when it ends. */
  private async track<T>(body: () => Promise<T>): Promise<T> {
    const run = body();
    this.sequence = run;
    try {
      return await run;
    } finally {
      this.sequence = null;
      this.change({ progress: null, isExporting: false });
    }
  }

  /** Says why a request is refused; returns `answer`. */
  private refuse<T>(message: string, answer: T): T {
    log.warn(message.startsWith('[export]') ? message : `[export] ${message}`);
    this.change({ notice: message.replace(/^\[export\] /, '') });
    return answer;
  }

  /** Starts counting `total` steps from none done. */
  private steps(total: number): void {
    this.change({ totalSteps: total, progress: 0 });
  }

  private advance(): void {
    this.change({ progress: (this.progress ?? 0) + 1 });
  }

  private async idle(): Promise<void> {
    if (this.idleDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.idleDelayMs));
    this.change({ progress: null });
  }

  private addResult(videoPath: string, error: string | null, inputPath?: string): ExportResult {
    const result: ExportResult = error === null ? { videoPath } : { videoPath, error };
    if (inputPath !== undefined) result.inputPath = inputPath;
    if (error !== null) log.error(`[ffmpeg] ${error}`);
    this.change({ result });
    return result;
  }

  // ---- what is saved ----------------------------------------------------------

  private autoReEncodeCheck(): void {
    // A reel is always re-encoded.
    if (this.reEncode || this.saveMode === 'separate' || this.saveMode === 'reel') return;
    const inputs = this.options.inputs?.() ?? [...new Set(this.clips().map((c) => c.inputPath))];
    if (!inputsDifferFromOutput(inputs, this.outputFilename)) return;
    log.warn('[export] One or more inputs have different extensions than output');
    log.warn('[export] Automatically enabling re-encode to handle multiple formats');
    this.change({ reEncode: true });
  }

  private listToSave(): Clip[] {
    const clips = this.clips();
    return this.combineClips ? combineClips(clips, this.combineWindow) : clips.map((c) => ({ ...c }));
  }

  /** The number of `clip` among its input's clips in the store (as the last when it is not there). */
  private numberInStore(clip: Clip): { n: number; listed: readonly Clip[] } {
    const store = this.clips();
    let index = store.indexOf(clip);
    if (index < 0) index = store.findIndex((c) => sameClip(c, clip));
    const listed = index < 0 ? [...store, clip] : store;
    const at = index < 0 ? listed.length - 1 : index;
    return { n: numberPerInput(listed)[at], listed };
  }

  /** Inputs in the order their names are given out (see `inputNames`), before this export's own. */
  private inputOrder(): string[] {
    return [...(this.options.namedInputs?.() ?? []), ...(this.options.inputs?.() ?? [])];
  }

  /** The output of the `n`-th clip of its input among `list` (the clips being saved). */
  private outputPath(clip: Clip, n: number, list: readonly Clip[]): string {
    const order = [...this.inputOrder(), ...list.map((c) => c.inputPath)];
    const { path, warnings } = clipOutputPath(this.clipsFolder, clip, n, inputNames(order).get(clip.inputPath));
    for (const warning of warnings) log.warn(warning);
    return path;
  }

  /** Creates the clips folder with its parents (as mkdir -p); a failure fails every step. */
  private async makeFolder(): Promise<void> {
    const declined = await this.folderAnswer;
    this.folderAnswer = Promise.resolve(null);
    if (declined !== null) {
      this.writer.folderError = `Cannot save into ${declined}: saving there was not allowed`;
      return;
    }
    try {
      await this.shell.fs.createDir(this.clipsFolder);
    } catch (error) {
      this.writer.folderError = `Cannot create the clips folder ${this.clipsFolder}: ${errorText(error)}`;
    }
  }

  // ---- separate clips, stitched clips -------------------------------------------

  private async saveSeparate(): Promise<void> {
    log.info('[export] Saving separate clips');
    const list = this.listToSave();
    telemetry().track('saveClips', { mode: 'separate', numClips: list.length });
    this.steps(list.length);
    const numbers = numberPerInput(list);
    const written: Clip[] = [];
    this.lastCut = { mode: this.effectiveCut, vertical: this.vertical };
    for (let i = 0; i < list.length && !this.writer.stopped; i++) {
      const result = await this.writeClip(list[i], this.outputPath(list[i], numbers[i], list));
      if (!result.error) written.push(list[i]);
    }
    this.lastExported = written;
    if (!this.timelineFormats.length) await this.idle();
  }

  private async saveTogether(): Promise<void> {
    const invalid = this.outputFilenameError;
    if (invalid !== null) {
      // The panel disables saving meanwhile; a batch run or a stale field gets here.
      this.addResult(this.clipsFolder + this.outputFilename, `Not written: the filename "${this.outputFilename}": ${invalid}`);
      return;
    }
    log.info('[export] Stitching clips together');
    telemetry().track('saveClips', { mode: 'together', numClips: this.clips().length });
    const list = this.listToSave();
    this.steps(list.length + 1);
    const temp = await tempDirPath(this.shell);
    await initTempDir(this.shell, temp);
    const parts: string[] = [];
    const written: Clip[] = [];
    this.lastCut = { mode: this.effectiveCut, vertical: this.vertical };
    for (let k = 0; k < list.length && !this.writer.stopped; k++) {
      const part = partPath(temp, this.outputFilename, k);
      const error = await this.writePart(list[k], part);
      if (error === null) {
        parts.push(part);
        written.push(list[k]);
      } else log.error(`[ffmpeg] ${error}`);
      this.advance();
    }
    if (!this.writer.stopped) {
      const final = this.clipsFolder + this.outputFilename;
      const error = await this.writer.step(async () => {
        const listFile = temp + 'concat.txt';
        await this.shell.fs.writeText(listFile, concatList(parts));
        return this.writer.writeFinal(final, (partial) => this.writer.runFfmpeg(stitchArgs(listFile, partial), partial));
      });
      this.addResult(final, error);
      this.lastExported = error === null ? written : [];
      this.advance();
    }
    if (!this.timelineFormats.length) await this.idle();
    await initTempDir(this.shell, temp).catch((error) => log.error(`[export] ${errorText(error)}`));
  }

  /** Cuts one part of a stitched file into the temporary folder; its error or null (no file stays on error). */
  private writePart(clip: Clip, part: string): Promise<string | null> {
    return this.writer.step(async () => {
      const empty = emptyClipError(clip);
      if (empty) return empty;
      const outcome = await this.cut(clip, part);
      ffmpegLog(`Finished writing ${part}`);
      const error = await this.writer.checkWritten(part, part, outcome);
      if (error !== null) await this.writer.removePartial(part);
      return error;
    });
  }

  // ---- highlight reel -----------------------------------------------------------

  /** The best moments in one re-encoded file, in one ffmpeg run: captions from
   *  text files in the temporary folder, crossfades when asked for (more than
   *  REEL_BATCH moments: a run per batch, joined by stream copy, cut between
   *  batches). Progress counts moments as ffmpeg reports the time it has written. */
  private async saveReel(): Promise<void> {
    const final = this.clipsFolder + this.outputFilename;
    const invalid = this.outputFilenameError ?? (extensionOf(this.outputFilename).toLowerCase() === 'm3u8' ? 'a reel is a video file, not a playlist' : null);
    if (invalid !== null) {
      this.addResult(final, `Not written: the filename "${this.outputFilename}": ${invalid}`);
      return;
    }
    log.info('[export] Making a highlight reel');
    const moments = this.reelMoments;
    telemetry().track('saveClips', { mode: 'reel', numClips: moments.length });
    const steps = Math.max(1, moments.length);
    this.steps(steps);
    const render = new ReelRender(this.writer, this.shell, await tempDirPath(this.shell));
    const error = await this.writer.step(async () => {
      if (moments.length === 0) {
        return this.reel.pick === 'above' ? `Not written: ${final}: no moment scores at least ${this.reel.minScore}` : `Not written: ${final}: there are no clips`;
      }
      const { parts, shape } = await render.parts(moments, () => this.reel);
      const onProgress = (share: number) => this.change({ progress: Math.min(moments.length, share * moments.length) });
      return this.writer.writeFinal(final, (partial) => render.render(parts, shape, partial, extensionOf(this.outputFilename), onProgress));
    });
    await render.removeFiles();
    this.addResult(final, error);
    this.change({ progress: steps });
    await this.idle();
  }

  // ---- timelines ----------------------------------------------------------------

  /** Writes each format's files of the clips as the last export cut them (or as an export now would). */
  private async writeTimelines(formats: readonly TimelineFormat[]): Promise<void> {
    this.change({ totalSteps: (this.progress ?? 0) + formats.length });
    const clips = () => {
      const list = this.lastExported ?? this.listToSave();
      const cut = this.lastExported ? this.lastCut : { mode: this.effectiveCut, vertical: this.vertical };
      return timelineClips(list, cut, this.writer, this.title);
    };
    await writeTimelines(this.shell, formats, clips, {
      path: (name) => this.clipsFolder + name,
      inputOrder: () => this.inputOrder(),
      record: (path, error) => this.addResult(path, error),
      advance: () => this.advance(),
    });
  }

  // ---- cutting one clip -------------------------------------------------------

  /** Writes one clip to `output` and records its result. */
  private async writeClip(clip: Clip, output: string): Promise<ExportResult> {
    const error = await this.writer.step(async () => {
      const empty = emptyClipError(clip);
      if (empty) return `Not written: ${output}: ${empty}`;
      return this.writer.writeFinal(output, (partial) => this.cut(clip, partial));
    });
    const result = this.addResult(output, error, clip.inputPath);
    this.advance();
    return result;
  }

  /** Cuts `clip` out of its input into `output` (an absent output is checked by the caller). */
  private async cut(clip: Clip, output: string): Promise<ProcessOutcome> {
    if (this.writer.stopped) throw new Error(STOPPED);
    if (this.vertical) return this.cutVertical(clip, output);
    const mode = this.effectiveCut;
    if (mode === 'exact') return this.cutExact(clip, output);
    return this.writer.runFfmpeg(cutArgs(clip.inputPath, output, clip, mode === 'reencode'), output);
  }

  /** Exact cut: re-encoded ends, copied middle, joined with the clip's audio.
   *  Falls back to re-encoding the clip when the source's stream cannot be
   *  reproduced. The pieces live in the temporary folder until the join ends. */
  private async cutExact(clip: Clip, output: string): Promise<ProcessOutcome> {
    const input = clip.inputPath;
    const info = await this.writer.source(input);
    const keyframes = info.video ? await this.writer.keyframes(input, clip.start, clip.end) : [];
    const plan = planExactCut(info, keyframes, clip.start, clip.end);
    if (plan.kind === 'reencode') {
      log.warn(`[export] Exact cut not possible for ${input} (${plan.reason}); re-encoding the clip`);
      return this.writer.runFfmpeg(cutArgs(input, output, clip, true), output);
    }
    const temp = await tempDirPath(this.shell);
    await this.shell.fs.createDir(temp);
    const stem = `${temp}exact-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
    const pieces = plan.pieces.map((_, i) => `${stem}-${i}.ts`);
    const listFile = `${stem}.txt`;
    try {
      for (const [i, piece] of plan.pieces.entries()) {
        const args =
          piece.kind === 'encode'
            ? exactEncodeArgs(input, pieces[i], piece.start, piece.duration, plan.h264)
            : exactCopyArgs(input, pieces[i], piece.start, piece.frames);
        const outcome = await this.writer.runFfmpeg(args, pieces[i]);
        if (outcome.code !== 0 || this.writer.stopped) return outcome;
      }
      await this.shell.fs.writeText(listFile, concatList(pieces));
      return await this.writer.runFfmpeg(exactJoinArgs(listFile, input, output, clip.start, clip.end - clip.start), output);
    } finally {
      for (const path of [...pieces, listFile]) await this.writer.removePartial(path);
    }
  }

  /** A 9:16 clip: the window at the configuration's position, scaled to
   *  1080x1920, with the inset when asked for. */
  private async cutVertical(clip: Clip, output: string): Promise<ProcessOutcome> {
    const info = await this.writer.source(clip.inputPath);
    if (!info.video) throw new Error(`${clip.inputPath} has no video stream`);
    const inset = this.verticalInset ? this.options.insetRegion?.() ?? null : null;
    const filter = verticalFilter(info.video.displayWidth, info.video.displayHeight, this.verticalPosition, inset);
    return this.writer.runFfmpeg(verticalArgs(clip.inputPath, output, clip, filter), output);
  }
}

/** Why a clip cannot be cut (it has no length), or null. */
function emptyClipError(clip: Clip): string | null {
  if (clip.end - clip.start > 0) return null;
  return `the clip from ${clip.start} s to ${clip.end} s has no length`;
}

function sameClip(a: Clip, b: Clip): boolean {
  return a.inputPath === b.inputPath && a.type === b.type && a.start === b.start && a.end === b.end && a.triggerTime === b.triggerTime;
}
