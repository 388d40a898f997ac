// The export store: settings, progress and results of saving clips with ffmpeg.
// Interface thread only. One export sequence runs at a time and starts one
// ffmpeg process at a time; `abortExport` stops it (window closing).
//
// Every file is written under a hidden partial name in the clips folder and
// renamed once ffmpeg ended with status 0, said nothing of a failed write and
// the file probes with streams and a length: a file under its final name is
// always finished, whatever stops the process. The clips folder is created
// (with its parents) when missing.
import { makeAutoObservable, runInAction } from 'mobx';
import type { Clip } from '../clips/clip';
import type { Shell } from '../shell/api';
import { log } from '../log';
import { telemetry } from '../telemetry';
import { combineClips } from './combine';
import { concatList, cutArgs, verticalArgs, exactCopyArgs, exactEncodeArgs, exactJoinArgs, keyframeArgs, probeArgs, stitchArgs } from './commands';
import { parseKeyframes, planExactCut } from './exactCut';
import { parseProbe, type SourceInfo } from './sourceInfo';
import { verticalFilter, type Region } from './vertical';
import { chapterList } from '../timeline/chapters';
import { timelineCsv } from '../timeline/csv';
import { edlForSource } from '../timeline/edl';
import { timelineFcpxml } from '../timeline/fcpxml';
import { timelineMlt } from '../timeline/mlt';
import type { TimelineClip, TimelineFormat } from '../timeline/timelineClip';
import { ProcessRunner, type ProcessOutcome } from './ffmpegProcess';
import {
  baseName,
  clipOutputPath,
  defaultOutputFilename,
  folderOf,
  inputsDifferFromOutput,
  normaliseFolder,
  inputNames,
  numberPerInput,
  partialPath,
  partPath,
  validateOutputFilename,
} from './naming';
import { readCombineClips, readCombineWindow, readCutMode, readSaveMode, SETTING_KEYS, type CutMode, type SaveMode } from './settings';
import { errorMessage, initTempDir, tempDirPath } from './tempDir';

export type { CutMode, SaveMode } from './settings';

export interface ExportResult {
  /** The file written or attempted. */
  videoPath: string;
  /** Absent on success. */
  error?: string;
  /** The input a clip file was cut from (clip files only). */
  inputPath?: string;
}

export interface ExportStoreOptions {
  /** Paths of every input in the inputs list (the re-encode check looks at all
   *  of them); defaults to the inputs that have clips. */
  inputs?: () => readonly string[];
  /** Delay between the last step and progress returning to none (ms). */
  idleDelayMs?: number;
  /** Clock for the default output filename. */
  now?: () => Date;
  /** Title of a trigger (chapter names, timeline labels); defaults to its id. */
  triggerTitle?: (id: string) => string;
  /** Id of the selected configuration: the vertical window's position is remembered per configuration. */
  configId?: () => string | null;
  /** The first trigger's region (fractions of the frame) for the vertical inset, or null. */
  insetRegion?: () => Region | null;
  /** Inputs whose clip names were given out before the inputs of this export,
   *  in that order (see `inputNames`): keeps every input's names stable. */
  namedInputs?: () => readonly string[];
  /** Whether an existing file at this path may be replaced (one that an earlier
   *  export of the caller wrote and recorded); default: never. */
  mayReplace?: (path: string) => boolean;
}

/** Raised inside a step when the export was stopped. */
const STOPPED = 'Export stopped';

export class ExportStore {
  clipsFolder = '';
  saveMode: SaveMode = 'separate';
  combineClips = true;
  combineWindow = 5;
  reEncode = false;
  /** How clips are cut when re-encode is off: "copy" (from the keyframe before
   *  the start), "exact" (re-encoding only around the cut points) or "reencode". */
  cutMode: CutMode = 'copy';
  outputFilename: string;
  /** Vertical 9:16 clips at 1080x1920 (re-encoded), with the first trigger's region as an inset when `verticalInset`. */
  vertical = false;
  verticalInset = false;
  /** Horizontal position of the 9:16 window (0 left .. 1 right) by configuration id. */
  verticalPositions: Record<string, number> = {};

  /** Editor timelines written next to the clips after each export (not remembered; batch mode sets them). */
  timelineFormats: TimelineFormat[] = [];

  /** Finished steps during an export, null while idle. */
  progress: number | null = null;
  totalSteps = 0;
  results: ExportResult[] = [];
  /** True from the start of an export (or single save) until progress is none again. */
  isExporting = false;
  /** A message for the user that is not an export result (a refused request). */
  notice: string | null = null;

  private readonly runner: ProcessRunner;
  private readonly idleDelayMs: number;
  private stopRequested = false;
  private currentPid: number | null = null;
  private sequence: Promise<unknown> | null = null;
  /** ffprobe results of the current export, by input path. */
  private sources = new Map<string, Promise<SourceInfo>>();
  /** The clips the last export wrote, as cut (null before any export). */
  private lastExported: Clip[] | null = null;
  private lastCut: { mode: CutMode; vertical: boolean } = { mode: 'copy', vertical: false };
  /** Why the clips folder could not be made for the current export, else null. */
  private folderError: string | null = null;
  /** The shell's answer about the last typed clips folder; an export waits for it.
   *  Holds the folder when the user said no, so the export that waited says so. */
  private folderAnswer: Promise<string | null> = Promise.resolve(null);

  constructor(
    private readonly shell: Shell,
    private readonly clips: () => readonly Clip[],
    private readonly options: ExportStoreOptions = {},
  ) {
    this.runner = new ProcessRunner(shell);
    this.idleDelayMs = options.idleDelayMs ?? 500;
    this.outputFilename = defaultOutputFilename(options.now?.() ?? new Date());
    makeAutoObservable<ExportStore, 'runner' | 'idleDelayMs' | 'stopRequested' | 'currentPid' | 'sequence' | 'sources' | 'lastExported' | 'lastCut' | 'folderError' | 'folderAnswer' | 'shell' | 'clips' | 'options'>(
      this,
      { runner: false, idleDelayMs: false, stopRequested: false, currentPid: false, sequence: false, sources: false, lastExported: false, lastCut: false, folderError: false, folderAnswer: false, shell: false, clips: false, options: false },
      { autoBind: true },
    );
  }

  /** Reads the remembered settings; the clips folder defaults to the user's videos folder. */
  async load(): Promise<void> {
    const [folder, mode, combine, window, cut, vertical, inset, positions] = await Promise.all([
      this.shell.store.get(SETTING_KEYS.clipsFolder),
      this.shell.store.get(SETTING_KEYS.saveMode),
      this.shell.store.get(SETTING_KEYS.combineClips),
      this.shell.store.get(SETTING_KEYS.combineWindow),
      this.shell.store.get(SETTING_KEYS.cutMode),
      this.shell.store.get(SETTING_KEYS.vertical),
      this.shell.store.get(SETTING_KEYS.verticalInset),
      this.shell.store.get(SETTING_KEYS.verticalPositions),
    ]);
    const videoDir = folder === null ? await this.shell.path.videoDir() : null;
    runInAction(() => {
      this.clipsFolder = normaliseFolder(folder ?? videoDir ?? '');
      if (this.saveMode !== 'single') this.saveMode = readSaveMode(mode);
      this.combineClips = readCombineClips(combine);
      this.combineWindow = readCombineWindow(window, 5);
      this.cutMode = readCutMode(cut);
      this.vertical = vertical === 'true';
      this.verticalInset = inset === 'true';
      this.verticalPositions = readPositions(positions);
    });
  }

  get outputFilenameError(): string | null {
    return validateOutputFilename(this.outputFilename);
  }

  /** The clips folder the user chose or typed; a typed one the shell has not seen
   *  chosen is kept only once the user says yes to saving there (asked by the shell). */
  setClipsFolder(folder: string): void {
    const previous = this.clipsFolder;
    this.clipsFolder = normaliseFolder(folder);
    this.persist(SETTING_KEYS.clipsFolder, this.clipsFolder);
    const chosen = this.clipsFolder;
    this.folderAnswer = this.shell.dialog.confirmSaveFolder(chosen).then(
      (allowed) => {
        if (allowed || this.clipsFolder !== chosen) return null;
        log.warn(`[export] not saving into ${chosen}: the user did not allow it`);
        runInAction(() => (this.clipsFolder = previous));
        this.persist(SETTING_KEYS.clipsFolder, previous);
        return chosen;
      },
      (error: unknown) => {
        log.error(`[export] cannot check the clips folder ${chosen}: ${errorMessage(error)}`);
        return null;
      },
    );
  }

  setSaveMode(mode: 'separate' | 'together'): void {
    this.saveMode = mode;
    this.persist(SETTING_KEYS.saveMode, mode);
  }

  setCombineClips(on: boolean): void {
    this.combineClips = on;
    this.persist(SETTING_KEYS.combineClips, String(on));
  }

  /** Text from the window field (or a number): unreadable or negative gives 0. */
  setCombineWindow(value: string | number): void {
    this.combineWindow = readCombineWindow(value);
    this.persist(SETTING_KEYS.combineWindow, String(this.combineWindow));
  }

  setReEncode(on: boolean): void {
    this.reEncode = on;
  }

  setCutMode(mode: CutMode): void {
    this.cutMode = mode;
    this.persist(SETTING_KEYS.cutMode, mode);
  }

  setVertical(on: boolean): void {
    this.vertical = on;
    this.persist(SETTING_KEYS.vertical, String(on));
  }

  setVerticalInset(on: boolean): void {
    this.verticalInset = on;
    this.persist(SETTING_KEYS.verticalInset, String(on));
  }

  /** Position of the 9:16 window for the selected configuration (centred by default). */
  get verticalPosition(): number {
    const id = this.options.configId?.() ?? '';
    return this.verticalPositions[id] ?? 0.5;
  }

  /** Moves the 9:16 window of the selected configuration (0 left .. 1 right). */
  setVerticalPosition(position: number): void {
    const id = this.options.configId?.() ?? '';
    this.verticalPositions = { ...this.verticalPositions, [id]: Math.min(1, Math.max(0, Number.isFinite(position) ? position : 0.5)) };
    this.persist(SETTING_KEYS.verticalPositions, JSON.stringify(this.verticalPositions, null, 2));
  }

  /** The cut the next clip gets: re-encoding when switched on (by hand or by
   *  the format check) or chosen as the cut mode. */
  get effectiveCut(): CutMode {
    return this.reEncode ? 'reencode' : this.cutMode;
  }

  setTimelineFormats(formats: readonly TimelineFormat[]): void {
    this.timelineFormats = [...new Set(formats)];
  }

  setOutputFilename(name: string): void {
    this.outputFilename = name;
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
    if (this.isExporting) {
      this.refuse('[export] An export is already running');
      return [];
    }
    this.begin();
    const run = (async () => {
      this.autoReEncodeCheck();
      await this.makeFolder();
      try {
        if (this.saveMode === 'together') await this.saveTogether();
        else await this.saveSeparate();
        if (this.timelineFormats.length) {
          if (!this.stopRequested) await this.writeTimelines(this.timelineFormats);
          await this.idle();
        }
      } catch (error) {
        // Only a temporary folder that cannot be made gets here; steps keep their own errors.
        telemetry().captureException(error, { area: 'export' });
        this.addResult(this.clipsFolder + this.outputFilename, errorMessage(error));
        runInAction(() => (this.progress = null));
      }
      return this.results.slice();
    })();
    return this.track(run);
  }

  /** "Export timeline": writes the editor timelines of the clips as the last
   *  export saved them (or as an export now would, before any) into the clips
   *  folder. Replaces the results like an export. */
  async exportTimeline(formats: readonly TimelineFormat[]): Promise<ExportResult[]> {
    if (this.isExporting) {
      this.refuse('[export] An export is already running');
      return [];
    }
    this.begin();
    this.totalSteps = formats.length;
    return this.track(
      (async () => {
        await this.makeFolder();
        await this.writeTimelines(formats);
        await this.idle();
        return this.results.slice();
      })(),
    );
  }

  /** Saves one clip alone, numbered over the whole store. Refused with a notice
   *  while an export runs (the two would share progress and results). */
  async saveClip(clip: Clip): Promise<ExportResult | null> {
    if (this.isExporting) {
      this.refuse('Wait for the running export to finish before saving a single clip.');
      return null;
    }
    log.info('[export] Saving single clip');
    const previousMode = this.saveMode;
    this.begin();
    this.saveMode = 'single';
    this.totalSteps = 1;
    telemetry().track('saveClips', { mode: 'single', numClips: 1 });
    const run = (async () => {
      try {
        const store = this.clips();
        let index = store.indexOf(clip);
        if (index < 0) index = store.findIndex((c) => sameClip(c, clip));
        const listed = index < 0 ? [...store, clip] : store;
        const at = index < 0 ? listed.length - 1 : index;
        const n = numberPerInput(listed)[at];
        await this.makeFolder();
        const result = await this.writeClip(clip, this.outputPath(clip, n, listed));
        this.setProgress(1);
        await this.idle();
        return result;
      } finally {
        runInAction(() => (this.saveMode = previousMode));
      }
    })();
    return this.track(run);
  }

  /** Stops the running export: kills its ffmpeg, removes that step's partial
   *  output and skips the remaining steps. Resolves once ffmpeg has ended and
   *  the partial file is gone (the sequence has ended). */
  async abortExport(): Promise<void> {
    if (!this.sequence) return;
    this.stopRequested = true;
    const pid = this.currentPid;
    if (pid !== null) {
      try {
        await this.runner.kill(pid);
      } catch (error) {
        log.error(`[export] cannot stop ffmpeg (pid ${pid}): ${errorMessage(error)}`);
      }
    }
    await this.sequence.catch(() => undefined);
  }

  // ---- sequences -------------------------------------------------------

  private begin(): void {
    this.sources = new Map();
    this.folderError = null;
    this.isExporting = true;
    this.stopRequested = false;
    this.notice = null;
    this.results = [];
    this.progress = 0;
  }

  private async track<T>(run: Promise<T>): Promise<T> {
    this.sequence = run;
    try {
      return await run;
    } finally {
      runInAction(() => {
        this.sequence = null;
        this.currentPid = null;
        this.progress = null;
        this.isExporting = false;
      });
    }
  }

  private refuse(message: string): void {
    log.warn(message.startsWith('[export]') ? message : `[export] ${message}`);
    this.notice = message.replace(/^\[export\] /, '');
  }

  private autoReEncodeCheck(): void {
    if (this.reEncode || this.saveMode === 'separate') return;
    const inputs = this.options.inputs?.() ?? [...new Set(this.clips().map((c) => c.inputPath))];
    if (!inputsDifferFromOutput(inputs, this.outputFilename)) return;
    log.warn('[export] One or more inputs have different extensions than output');
    log.warn('[export] Automatically enabling re-encode to handle multiple formats');
    this.reEncode = true;
  }

  private listToSave(): Clip[] {
    const clips = this.clips();
    return this.combineClips ? combineClips(clips, this.combineWindow) : clips.map((c) => ({ ...c }));
  }

  /** Creates the clips folder with its parents (as mkdir -p); a failure fails every step. */
  private async makeFolder(): Promise<void> {
    const declined = await this.folderAnswer;
    this.folderAnswer = Promise.resolve(null);
    if (declined !== null) {
      this.folderError = `Cannot save into ${declined}: saving there was not allowed`;
      return;
    }
    try {
      await this.shell.fs.createDir(this.clipsFolder);
    } catch (error) {
      this.folderError = `Cannot create the clips folder ${this.clipsFolder}: ${errorMessage(error)}`;
    }
  }

  private async saveSeparate(): Promise<void> {
    log.info('[export] Saving separate clips');
    const list = this.listToSave();
    telemetry().track('saveClips', { mode: 'separate', numClips: list.length });
    runInAction(() => {
      this.totalSteps = list.length;
      this.progress = 0;
    });
    const numbers = numberPerInput(list);
    const written: Clip[] = [];
    this.lastCut = { mode: this.effectiveCut, vertical: this.vertical };
    for (let i = 0; i < list.length && !this.stopRequested; i++) {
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
    runInAction(() => {
      this.totalSteps = list.length + 1;
      this.progress = 0;
    });
    const temp = await tempDirPath(this.shell);
    await initTempDir(this.shell, temp);
    const parts: string[] = [];
    const written: Clip[] = [];
    this.lastCut = { mode: this.effectiveCut, vertical: this.vertical };
    for (let k = 0; k < list.length && !this.stopRequested; k++) {
      const part = partPath(temp, this.outputFilename, k);
      const error = await this.step(async () => {
        const empty = emptyClipError(list[k]);
        if (empty) return empty;
        const outcome = await this.cut(list[k], part);
        ffmpegLog(`Finished writing ${part}`);
        const error = await this.checkWritten(part, part, outcome);
        if (error !== null) await this.removePartial(part);
        return error;
      });
      if (error === null) {
        parts.push(part);
        written.push(list[k]);
      } else log.error(`[ffmpeg] ${error}`);
      this.advance();
    }
    if (!this.stopRequested) {
      const final = this.clipsFolder + this.outputFilename;
      const error = await this.step(async () => {
        const listFile = temp + 'concat.txt';
        await this.shell.fs.writeText(listFile, concatList(parts));
        return this.writeFinal(final, (partial) => this.runFfmpeg(stitchArgs(listFile, partial), partial));
      });
      this.addResult(final, error);
      this.lastExported = error === null ? written : [];
      this.advance();
    }
    if (!this.timelineFormats.length) await this.idle();
    await initTempDir(this.shell, temp).catch((error) => log.error(`[export] ${errorMessage(error)}`));
  }

  // ---- timelines --------------------------------------------------------

  /** Writes each format (one EDL per input) and records a result per file. */
  private async writeTimelines(formats: readonly TimelineFormat[]): Promise<void> {
    runInAction(() => (this.totalSteps = (this.progress ?? 0) + formats.length));
    let clips: TimelineClip[];
    try {
      clips = await this.timelineClips();
    } catch (error) {
      for (const format of formats) this.addResult(this.clipsFolder + timelineFileName(format), errorMessage(error));
      return;
    }
    const title = 'Quilldrake highlights';
    for (const format of formats) {
      const files: [string, () => string][] = [];
      if (format === 'csv') files.push(['timeline.csv', () => timelineCsv(clips)]);
      if (format === 'chapters') files.push(['chapters.txt', () => chapterList(clips)]);
      if (format === 'fcpxml') files.push(['timeline.fcpxml', () => timelineFcpxml(clips, title)]);
      if (format === 'mlt') files.push(['timeline.mlt', () => timelineMlt(clips, title).xml]);
      if (format === 'edl') {
        // One per source, named as its clips are: two sources of one file name do not share one list.
        const sources = [...new Set(clips.map((c) => c.inputPath))];
        const names = inputNames([...(this.options.namedInputs?.() ?? []), ...(this.options.inputs?.() ?? []), ...sources]);
        for (const input of sources) {
          files.push([`timeline-${names.get(input) ?? baseName(input)}.edl`, () => edlForSource(clips.filter((c) => c.inputPath === input), baseName(input))]);
        }
      }
      if (files.length === 0 && ['csv', 'chapters', 'fcpxml', 'mlt', 'edl'].includes(format)) {
        this.addResult(this.clipsFolder + timelineFileName(format), 'No exported clips to describe');
      }
      for (const [name, build] of files) {
        const path = this.clipsFolder + name;
        try {
          await this.shell.fs.writeText(path, build());
          log.info(`[export] Wrote ${format} timeline to ${path}`);
          this.addResult(path, null);
        } catch (error) {
          this.addResult(path, errorMessage(error));
        }
      }
      this.advance();
    }
  }

  /** The clips as exported, with the sources' frame rates: a stream-copied
   *  clip starts at the keyframe at or before its start. */
  private async timelineClips(): Promise<TimelineClip[]> {
    const list = this.lastExported ?? this.listToSave();
    const cut = this.lastExported ? this.lastCut : { mode: this.effectiveCut, vertical: this.vertical };
    const title = (id: string) => this.options.triggerTitle?.(id) ?? id;
    const clips: TimelineClip[] = [];
    for (const clip of list) {
      const source = await this.source(clip.inputPath);
      if (!source.video) throw new Error(`${clip.inputPath} has no video stream`);
      let start = clip.start;
      if (cut.mode === 'copy' && !cut.vertical) {
        const keys = await this.keyframes(clip.inputPath, clip.start, clip.start);
        start = keys.filter((k) => k <= clip.start + 1e-6).at(-1) ?? clip.start;
      }
      clips.push({ inputPath: clip.inputPath, trigger: clip.type, title: title(clip.type), start, end: clip.end, triggerTime: clip.triggerTime, source });
    }
    return clips;
  }

  // ---- steps -----------------------------------------------------------

  /** Writes one clip to `output` and records its result. */
  private async writeClip(clip: Clip, output: string): Promise<ExportResult> {
    const error = await this.step(async () => {
      const empty = emptyClipError(clip);
      if (empty) return `Not written: ${output}: ${empty}`;
      return this.writeFinal(output, (partial) => this.cut(clip, partial));
    });
    const result = this.addResult(output, error, clip.inputPath);
    this.advance();
    return result;
  }

  /** Writes `output` through its partial file: refused when `output` exists
   *  (unless the caller may replace it); `produce` writes the partial file; the
   *  result is checked and renamed to `output`. Returns the error or null; no
   *  partial file stays behind. */
  private async writeFinal(output: string, produce: (partial: string) => Promise<ProcessOutcome>): Promise<string | null> {
    const replace = await this.outputExists(output);
    if (replace && !this.options.mayReplace?.(output)) throw new Error(`Output file already exists at ${output}`);
    const partial = partialPath(output, `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`);
    try {
      const outcome = await produce(partial);
      ffmpegLog(`Finished writing ${output}`);
      const error = await this.checkWritten(partial, output, outcome);
      if (error !== null) return error;
      await this.shell.fs.rename(partial, output, replace);
      return null;
    } finally {
      await this.removePartial(partial);
    }
  }

  /** Runs `body`; returns its error text or null. Errors, returned or raised,
   *  are logged through the ffmpeg log and reported to telemetry. */
  private async step(body: () => Promise<string | null>): Promise<string | null> {
    try {
      const error = await body();
      if (error !== null) {
        ffmpegLog(error);
        telemetry().captureException(new Error(error), { area: 'export' });
      }
      return error;
    } catch (raised) {
      const message = errorMessage(raised);
      ffmpegLog(message);
      telemetry().captureException(raised, { area: 'export' });
      return message;
    }
  }

  private addResult(videoPath: string, error: string | null, inputPath?: string): ExportResult {
    const result: ExportResult = error === null ? { videoPath } : { videoPath, error };
    if (inputPath !== undefined) result.inputPath = inputPath;
    if (error !== null) log.error(`[ffmpeg] ${error}`);
    runInAction(() => this.results.push(result));
    return result;
  }

  /** Cuts `clip` out of its input into `output` (an absent output is checked by the caller). */
  private async cut(clip: Clip, output: string): Promise<ProcessOutcome> {
    if (this.stopRequested) throw new Error(STOPPED);
    if (this.vertical) return this.cutVertical(clip, output);
    const mode = this.effectiveCut;
    if (mode === 'exact') return this.cutExact(clip, output);
    return this.runFfmpeg(cutArgs(clip.inputPath, output, clip, mode === 'reencode'), output);
  }

  /** Exact cut: re-encoded ends, copied middle, joined with the clip's audio.
   *  Falls back to re-encoding the clip when the source's stream cannot be
   *  reproduced. The pieces live in the temporary folder until the join ends. */
  private async cutExact(clip: Clip, output: string): Promise<ProcessOutcome> {
    const input = clip.inputPath;
    const info = await this.source(input);
    const keyframes = info.video ? await this.keyframes(input, clip.start, clip.end) : [];
    const plan = planExactCut(info, keyframes, clip.start, clip.end);
    if (plan.kind === 'reencode') {
      log.warn(`[export] Exact cut not possible for ${input} (${plan.reason}); re-encoding the clip`);
      return this.runFfmpeg(cutArgs(input, output, clip, true), output);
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
        const outcome = await this.runFfmpeg(args, pieces[i]);
        if (outcome.code !== 0 || this.stopRequested) return outcome;
      }
      await this.shell.fs.writeText(listFile, concatList(pieces));
      return await this.runFfmpeg(exactJoinArgs(listFile, input, output, clip.start, clip.end - clip.start), output);
    } finally {
      for (const path of [...pieces, listFile]) await this.removePartial(path);
    }
  }

  /** A 9:16 clip: the window at the configuration's position, scaled to
   *  1080x1920, with the inset when asked for. */
  private async cutVertical(clip: Clip, output: string): Promise<ProcessOutcome> {
    const info = await this.source(clip.inputPath);
    if (!info.video) throw new Error(`${clip.inputPath} has no video stream`);
    const inset = this.verticalInset ? this.options.insetRegion?.() ?? null : null;
    const filter = verticalFilter(info.video.displayWidth, info.video.displayHeight, this.verticalPosition, inset);
    return this.runFfmpeg(verticalArgs(clip.inputPath, output, clip, filter), output);
  }

  /** ffprobe of `input`, once per export. */
  private source(input: string): Promise<SourceInfo> {
    let info = this.sources.get(input);
    if (!info) {
      info = this.runner.run(probeArgs(input), { program: 'ffprobe', captureStdout: true }).then((outcome) => {
        if (outcome.code !== 0) throw new Error(`Cannot read ${input}: ${outcome.lastError ?? `ffprobe exit status ${outcome.code}`}`);
        return parseProbe(input, outcome.stdout.join('\n'));
      });
      this.sources.set(input, info);
    }
    return info;
  }

  private async keyframes(input: string, start: number, end: number): Promise<number[]> {
    const outcome = await this.runner.run(keyframeArgs(input, start, end + 1), { program: 'ffprobe', captureStdout: true });
    if (outcome.code !== 0) throw new Error(`Cannot read the keyframes of ${input}: ${outcome.lastError ?? `ffprobe exit status ${outcome.code}`}`);
    return parseKeyframes(outcome.stdout);
  }

  /** Runs ffmpeg writing `output`; a run that failed or was stopped leaves no file. */
  private async runFfmpeg(args: string[], output: string): Promise<ProcessOutcome> {
    const { pid, done } = this.runner.start(args);
    this.currentPid = await pid;
    if (this.stopRequested) await this.runner.kill(this.currentPid).catch(() => undefined);
    const outcome = await done;
    this.currentPid = null;
    if (this.stopRequested || outcome.code !== 0) await this.removePartial(output);
    return outcome;
  }

  /** The step's error after ffmpeg ended writing `written` (the partial file
   *  of `output`): null only when ffmpeg ended with status 0, reported no
   *  failed write, and the file probes with streams and a length. */
  private async checkWritten(written: string, output: string, outcome: ProcessOutcome): Promise<string | null> {
    if (this.stopRequested) return `${STOPPED}: ${output} was not written`;
    // ffmpeg names the partial file; the user knows the clip by its own name.
    const named = (line: string) => line.replaceAll(written, baseName(output));
    if (outcome.code !== 0) {
      const why = outcome.writeError ?? outcome.lastError ?? (outcome.code === null ? `ended by signal ${outcome.signal}` : `exit status ${outcome.code}`);
      return `Failed to write ${output}: ${named(why)}`;
    }
    if (outcome.writeError !== null) return `Failed to write ${output}: ${named(outcome.writeError)}`;
    if (!(await this.outputExists(written))) return `Failed to write ${output}`;
    const probed = await this.runner.run(probeArgs(written), { program: 'ffprobe', captureStdout: true });
    if (probed.code !== 0) return `Failed to write ${output}: the written file does not read (${probed.lastError ?? `ffprobe exit status ${probed.code}`})`;
    let info: SourceInfo;
    try {
      info = parseProbe(written, probed.stdout.join('\n'));
    } catch (error) {
      return `Failed to write ${output}: the written file does not read (${errorMessage(error)})`;
    }
    if (!info.video && !info.hasAudio) return `Failed to write ${output}: the written file has no video or sound`;
    if (!(info.duration > 0)) return `Failed to write ${output}: the written file has no length`;
    return null;
  }

  private async removePartial(output: string): Promise<void> {
    try {
      if (await this.shell.fs.exists(output)) await this.shell.fs.removeFile(output);
    } catch (error) {
      log.error(`[export] cannot remove the partial file ${output}: ${errorMessage(error)}`);
    }
  }

  /** Whether the folder of `path` lists an entry of that name (the listing's
   *  error propagates: a missing clips folder fails the step). */
  private async outputExists(path: string): Promise<boolean> {
    if (this.folderError !== null) throw new Error(this.folderError);
    const entries = await this.shell.fs.readDir(folderOf(path));
    const name = baseName(path);
    return entries.some((entry) => entry.name === name);
  }

  /** The output of the `n`-th clip of its input among `list` (the clips being saved). */
  private outputPath(clip: Clip, n: number, list: readonly Clip[]): string {
    const order = [...(this.options.namedInputs?.() ?? []), ...(this.options.inputs?.() ?? []), ...list.map((c) => c.inputPath)];
    const { path, warnings } = clipOutputPath(this.clipsFolder, clip, n, inputNames(order).get(clip.inputPath));
    for (const warning of warnings) log.warn(warning);
    return path;
  }

  private advance(): void {
    runInAction(() => (this.progress = (this.progress ?? 0) + 1));
  }

  private setProgress(value: number): void {
    runInAction(() => (this.progress = value));
  }

  private async idle(): Promise<void> {
    if (this.idleDelayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.idleDelayMs));
    runInAction(() => (this.progress = null));
  }

  private persist(key: string, value: string): void {
    this.shell.store.set(key, value).catch((error) => log.error(`[export] cannot remember ${key}: ${errorMessage(error)}`));
  }
}

function timelineFileName(format: TimelineFormat): string {
  return { csv: 'timeline.csv', chapters: 'chapters.txt', fcpxml: 'timeline.fcpxml', mlt: 'timeline.mlt', edl: 'timeline.edl' }[format];
}

function readPositions(text: string | null): Record<string, number> {
  try {
    const parsed: unknown = JSON.parse(text ?? '{}');
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === 'number' && v >= 0 && v <= 1));
  } catch {
    log.warn('[export] The remembered vertical positions are unreadable; using centred windows');
    return {};
  }
}

function ffmpegLog(line: string): void {
  log.info(`[ffmpeg] ${line}`);
}

/** Why a clip cannot be cut (it has no length), or null. */
function emptyClipError(clip: Clip): string | null {
  if (clip.end - clip.start > 0) return null;
  return `the clip from ${clip.start} s to ${clip.end} s has no length`;
}

function sameClip(a: Clip, b: Clip): boolean {
  return a.inputPath === b.inputPath && a.type === b.type && a.start === b.start && a.end === b.end && a.triggerTime === b.triggerTime;
}
