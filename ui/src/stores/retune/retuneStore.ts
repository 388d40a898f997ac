// Re-tuning without re-scanning. Keeps every result of the last scan of each
// input in the cache folder (recorded from the processing controller), and
// when the triggers change it derives the clips and stat series of every input
// again from those results, at once. Results whose scan fingerprint no longer
// matches a trigger are not used: that trigger is marked as needing a scan
// (`stale`), its clips stay as they are, and "Find Clips" offers to scan only
// the inputs that need it. Unreadable results, or results of another file,
// are ignored with a warning.
// Interface thread only. Observable: views redraw on `stale`.
import { makeObservable, observableRef, reaction, runInAction } from 'mobx';
import type { Shell, TriggerRunPayload } from '../../shell/api';
import { log } from '../../support/log';
import { errorText } from '../../support/errors';
import type { Clip } from '../../domain/clips/clip';
import type { ClipsStore } from '../clips/clipsStore';
import type { ConfigStore } from '../configs/configStore';
import { ClipDetector } from '../detection/detect';
import type { Input } from '../../domain/inputs/input';
import type { InputsStore } from '../inputs/inputsStore';
import { buildJobRequest, triggerToJson, type JobConfig, type Trigger } from '../../domain';
import type { ProcessingController, ResultRecorder } from '../processing/controller';
import type { SeriesStore, StatTrackerSeries } from '../series/seriesStore';
import { normaliseFolder } from '../../domain/export/naming';
import { requestScanKeys, sameStamp, type FileStamp } from './fingerprint';
import { deriveInput } from './derive';
import type { Detections } from '../../domain/clips/detections';
import { keepUserEdits } from './keepEdits';
import { derivedClipsText, parseDerivedClips, parseStoredRun, storedRunPaths, storedRunText, type StoredRun } from './storedResults';

const TAG = '[retune]';

export interface RetuneDeps {
  shell: Shell;
  configs: ConfigStore;
  inputs: InputsStore;
  clips: ClipsStore;
  series: SeriesStore;
  processing: ProcessingController;
  /** Wait after the last result of a finished job before its results are written (late results). */
  writeDelayMs?: number;
  /** Wait after the last trigger change before clips are re-derived. */
  retuneDelayMs?: number;
}

/** One input as the stored results see it against the current triggers. */
interface InputSurvey {
  input: Input;
  run: StoredRun | null;
  /** Ids of the triggers whose stored results still hold. */
  fresh: Set<string>;
  /** Triggers the backend would run whose stored results are missing or out of date. */
  stale: Trigger[];
}

export interface RetuneOutcome {
  inputs: number;
  clips: number;
  /** Clips the user edited, kept as they were. */
  kept: number;
  milliseconds: number;
}

/** A scan in progress: what was sent and what came back, in arrival order. */
class Recording {
  readonly ids: string[] = [];
  readonly index = new Map<string, number>();
  readonly trigger: number[] = [];
  readonly timestamp: number[] = [];
  readonly frameNum: number[] = [];
  readonly value: (string | number | boolean | null)[] = [];
  readonly confidence: (number | null)[] = [];
  complete: boolean | null = null;
  timer: ReturnType<typeof setTimeout> | null = null;
  constructor(
    readonly input: Input,
    readonly scanKeys: Map<string, string>,
    readonly stamp: Promise<FileStamp | null>,
  ) {}

  add(payload: TriggerRunPayload): void {
    let t = this.index.get(payload.triggerId);
    if (t === undefined) {
      t = this.ids.push(payload.triggerId) - 1;
      this.index.set(payload.triggerId, t);
    }
    this.trigger.push(t);
    this.timestamp.push(payload.timestamp);
    this.frameNum.push(payload.frameNum);
    const v = payload.value as unknown;
    this.value.push(typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean' ? v : null);
    this.confidence.push(typeof payload.confidence === 'number' ? payload.confidence : null);
  }
}

export class RetuneStore implements ResultRecorder {
  /** Per input path, the titles of the triggers that need a new scan (only inputs that have one). */
  stale: ReadonlyMap<string, readonly string[]> = new Map();

  readonly #d: RetuneDeps;
  readonly #detector: ClipDetector;
  readonly #recordings = new Map<string, Recording>();
  /** Stored runs read or written this session, by input path (null: none usable). */
  readonly #runs = new Map<string, StoredRun | null>();
  readonly #snapshots = new Map<string, Clip[] | null>();
  readonly #writes = new Set<Promise<void>>();
  #folder: string | null = null;
  #disposers: (() => void)[] = [];
  #retuneTimer: ReturnType<typeof setTimeout> | null = null;
  #staleTimer: ReturnType<typeof setTimeout> | null = null;
  #surveying: Promise<unknown> = Promise.resolve();

  constructor(deps: RetuneDeps) {
    this.#d = deps;
    this.#detector = new ClipDetector(deps.configs, deps.clips, deps.series);
    makeObservable<RetuneStore, never>(this, { stale: observableRef });
  }

  /** Follows trigger and input changes (after start-up): re-derives on trigger changes, re-checks staleness on input changes. */
  start(): void {
    const { configs, inputs, processing } = this.#d;
    this.#disposers.push(
      reaction(
        () => triggersSignature(configs.selectedId, configs.selectedTriggers, configs.revision, processing.samplesPerSecond),
        () => this.#scheduleRetune(),
      ),
      // Not on every progress step: only the list, the frame sizes (pixel crops) and the run's state matter.
      reaction(
        () => [processing.state, ...inputs.inputs.map((i) => `${i.path}\u0000${i.metadata?.videoWidth ?? 0}x${i.metadata?.videoHeight ?? 0}`)].join('\n'),
        () => this.#scheduleStaleRefresh(),
      ),
    );
    void this.refreshStale();
  }

  dispose(): void {
    for (const dispose of this.#disposers.splice(0)) dispose();
    if (this.#retuneTimer !== null) clearTimeout(this.#retuneTimer);
    if (this.#staleTimer !== null) clearTimeout(this.#staleTimer);
  }

  // ---- recording (called by the processing controller) ---------------------

  begin(input: Input, request: JobConfig): void {
    const previous = this.#recordings.get(input.path);
    if (previous?.timer) clearTimeout(previous.timer);
    const stamp = this.#d.shell.fs.stat(input.path).then(
      (s) => ({ size: s.size, mtimeMs: s.mtimeMs }),
      (error) => {
        log.warn(`${TAG} Cannot read the size of ${input.path}; its results will not be kept: ${errorText(error)}`);
        return null;
      },
    );
    this.#recordings.set(input.path, new Recording(input, requestScanKeys(request), stamp));
  }

  record(payload: TriggerRunPayload, input: Input): void {
    const recording = this.#recordings.get(input.path);
    if (!recording) return;
    recording.add(payload);
    // A result after the job's end postpones the write.
    if (recording.timer !== null) this.#scheduleWrite(recording);
  }

  finish(input: Input, complete: boolean): void {
    const recording = this.#recordings.get(input.path);
    if (!recording) return;
    recording.complete = complete;
    if (!complete) {
      this.#recordings.delete(input.path);
      return;
    }
    this.#scheduleWrite(recording);
  }

  abort(): void {
    for (const [path, recording] of this.#recordings) {
      if (recording.complete === null) this.#recordings.delete(path);
    }
  }

  /** Writes every finished recording now. */
  async flush(): Promise<void> {
    for (const recording of [...this.#recordings.values()]) {
      if (recording.timer === null) continue;
      clearTimeout(recording.timer);
      recording.timer = null;
      this.#track(this.#write(recording));
    }
    await Promise.allSettled([...this.#writes]);
  }

  // ---- staleness ------------------------------------------------------------

  /** Recomputes which inputs have triggers that need a new scan (not during a run: its results are not stored yet). */
  async refreshStale(): Promise<void> {
    if (this.#isRunning()) return;
    const surveys = await this.#survey();
    const stale = new Map<string, string[]>();
    for (const s of surveys) {
      // A video whose scan has ended but whose results are not written yet is up to date.
      if (this.#recordings.has(s.input.path)) continue;
      const scanned = s.run !== null || (s.input.progress ?? 0) >= 100;
      if (scanned && s.stale.length > 0) stale.set(s.input.path, s.stale.map((t) => t.title || t.id));
    }
    if (!sameStale(this.stale, stale)) runInAction(() => (this.stale = stale));
  }

  /** "Find Clips": when some inputs' stored results still hold, offers to scan only the others. */
  async findClips(): Promise<void> {
    const { processing, shell } = this.#d;
    if (processing.state === 'started') return;
    await this.flush();
    const surveys = await this.#survey();
    const needScan = surveys.filter((s) => s.run === null || s.stale.length > 0);
    const upToDate = surveys.length - needScan.length;
    if (upToDate === 0 || surveys.length === 0) return processing.findClips();
    if (needScan.length === 0) {
      const again = await shell.dialog.ask(
        'The stored results of every video are up to date. Scan every video again anyway?\n\nNo: derive the clips again from the stored results.',
      );
      if (again) return processing.findClips();
      await this.retune();
      return;
    }
    const names = needScan.map((s) => fileName(s.input.path));
    const only = await shell.dialog.ask(
      `The stored results of ${upToDate} of ${surveys.length} videos are up to date. ` +
        `Scan only the ${needScan.length} that need it (${names.slice(0, 3).join(', ')}${names.length > 3 ? ', …' : ''})? ` +
        'Their clips are found again; the clips of the others stay as they are.\n\nNo: scan every video again.',
    );
    if (!only) return processing.findClips();
    await this.retune();
    processing.startProcessing({ only: new Set(needScan.map((s) => s.input.path)) });
  }

  // ---- re-derivation -------------------------------------------------------

  /** Derives the clips and series of every input from its usable stored results, in one step. */
  async retune(): Promise<RetuneOutcome | null> {
    if (this.#retuneTimer !== null) {
      clearTimeout(this.#retuneTimer);
      this.#retuneTimer = null;
    }
    if (this.#d.processing.state === 'started') return null;
    await Promise.allSettled([...this.#writes]);
    const surveys = await this.#survey();
    // A run may have started while the files were read.
    if (this.#isRunning()) return null;
    await Promise.all(surveys.filter((s) => s.run && s.fresh.size > 0).map((s) => this.#snapshot(s.input.path)));
    const outcome = this.apply(surveys);
    void this.refreshStale();
    return outcome;
  }

  /** The synchronous part of a re-tune: derive every surveyed input and replace its clips and series. */
  apply(surveys: readonly InputSurvey[]): RetuneOutcome | null {
    const began = performance.now();
    const { clips, series, configs } = this.#d;
    const triggers = configs.selectedTriggers;
    const enabledIds = new Set(triggers.filter((t) => t.enabled).map((t) => t.id));
    const derived = new Map<string, { clips: Clip[]; series: StatTrackerSeries[]; fresh: Set<string>; detections: Detections }>();
    let kept = 0;
    let stillRemoved = 0;
    for (const s of surveys) {
      if (!s.run || s.fresh.size === 0) continue;
      const duration = s.input.metadata?.duration ?? 0;
      // Disabled triggers make nothing, as in processing (which never sends them).
      const replayed = new Set([...s.fresh].filter((id) => enabledIds.has(id)));
      const result = deriveInput(s.run, replayed, triggers, this.#detector, duration, this.#d.processing.samplesPerSecond);
      const current = clips.list.filter((c) => c.inputPath === s.input.path && s.fresh.has(c.type));
      const snapshot = this.#snapshots.get(s.input.path)?.filter((c) => s.fresh.has(c.type)) ?? null;
      const merged = keepUserEdits(current, snapshot, result.clips);
      kept += merged.kept;
      stillRemoved += merged.stillRemoved;
      // Clips the user kept score by the new detections too (a trimmed clip by its own span).
      for (const clip of merged.clips) result.detections.score(clip);
      derived.set(s.input.path, { clips: merged.clips, series: result.series, fresh: s.fresh, detections: result.detections });
      const others = (this.#snapshots.get(s.input.path) ?? []).filter((c) => !s.fresh.has(c.type));
      this.#snapshots.set(s.input.path, [...others, ...result.clips]);
    }
    if (derived.size === 0) return null;
    const replaced = (path: string, type: string) => derived.get(path)?.fresh.has(type) ?? false;
    // Clips stay grouped by input in the input list's order; within a
    // re-derived input, by trigger time and then by the triggers' order.
    const byInput = new Map<string, Clip[]>();
    for (const clip of clips.list) {
      if (replaced(clip.inputPath, clip.type)) continue;
      let list = byInput.get(clip.inputPath);
      if (!list) byInput.set(clip.inputPath, (list = []));
      list.push(clip);
    }
    const rank = new Map(triggers.map((t, i) => [t.id, i]));
    const byTime = (a: Clip, b: Clip) => a.triggerTime - b.triggerTime || (rank.get(a.type) ?? -1) - (rank.get(b.type) ?? -1) || a.start - b.start;
    for (const [path, d] of derived) {
      const list = [...(byInput.get(path) ?? []), ...d.clips].sort(byTime);
      byInput.delete(path);
      byInput.set(path, list);
    }
    const order = this.#d.inputs.list.map((i) => i.path);
    const next: Clip[] = [];
    for (const path of order) next.push(...(byInput.get(path) ?? []));
    for (const [path, list] of byInput) if (!order.includes(path)) next.push(...list);
    const newSeries = [...derived.values()].flatMap((d) => d.series);
    runInAction(() => {
      clips.replaceClips(next, new Map([...derived].map(([path, d]) => [path, d.detections])));
      series.replaceSeries((s) => replaced(s.inputPath, s.triggerId), newSeries);
    });
    for (const path of derived.keys()) this.#track(this.#writeSnapshot(path));
    const count = [...derived.values()].reduce((n, d) => n + d.clips.length, 0);
    const milliseconds = performance.now() - began;
    log.info(`${TAG} Derived ${count} clips of ${derived.size} inputs from stored results in ${milliseconds.toFixed(1)} ms`);
    if (kept > 0) log.info(`${TAG} Kept ${kept} clips you edited or added`);
    if (stillRemoved > 0) log.info(`${TAG} Left out ${stillRemoved} clips you had removed`);
    return { inputs: derived.size, clips: count, kept, milliseconds };
  }

  #isRunning(): boolean {
    return this.#d.processing.state === 'started';
  }

  /** Every input against the stored results and the current triggers. Surveys run one at a time. */
  #survey(): Promise<InputSurvey[]> {
    const next = this.#surveying.then(() => this.#surveyNow());
    this.#surveying = next.catch(() => undefined);
    return next;
  }

  async #surveyNow(): Promise<InputSurvey[]> {
    const { inputs, configs, processing, shell } = this.#d;
    const triggers = configs.selectedTriggers;
    const rate = processing.samplesPerSecond;
    return Promise.all(
      inputs.list.map(async (input): Promise<InputSurvey> => {
        let request: JobConfig | null = null;
        try {
          // Disabled triggers too: their stored results hold while their scan fields do
          // (enabling one re-derives its clips; disabling one removes them).
          request = buildJobRequest(input, triggers.map(asEnabled), '', rate, false);
        } catch {
          // A pixel crop on an input whose size is unknown: nothing can be compared.
        }
        const wanted = triggers.filter((t) => t.enabled && t.linkedTo === undefined && (request?.triggers.some((e) => e.id === t.id) ?? true));
        let run = await this.#load(input.path);
        if (run) {
          const stamp = await shell.fs.stat(input.path).then(
            (s) => ({ size: s.size, mtimeMs: s.mtimeMs }),
            () => null,
          );
          if (!stamp || !sameStamp(stamp, run.stamp)) {
            log.warn(`${TAG} Ignoring the stored results of ${input.path}: the file changed since it was scanned`);
            this.#runs.set(input.path, null);
            run = null;
          }
        }
        const keys = request ? requestScanKeys(request) : new Map<string, string>();
        const fresh = new Set<string>();
        if (run) {
          for (const [id, key] of keys) if (run.scanKeys.get(id) === key) fresh.add(id);
          // Linked triggers are never run by the backend: they follow their parent.
          for (const t of triggers) if (t.linkedTo !== undefined && fresh.has(t.linkedTo)) fresh.add(t.id);
        }
        return { input, run, fresh, stale: wanted.filter((t) => !fresh.has(t.id)) };
      }),
    );
  }

  /** The stored run of an input (read once; null when there is none or it cannot be used). */
  async #load(path: string): Promise<StoredRun | null> {
    if (this.#runs.has(path)) return this.#runs.get(path)!;
    const file = storedRunPaths(await this.#cacheFolder(), path).results;
    let run: StoredRun | null = null;
    let text: string | null = null;
    try {
      if (await this.#d.shell.fs.exists(file)) text = await this.#d.shell.fs.readText(file);
    } catch (error) {
      log.warn(`${TAG} Ignoring the stored results of ${path}: cannot read ${file}: ${errorText(error)}`);
    }
    if (text !== null) {
      try {
        run = parseStoredRun(text, path);
      } catch (error) {
        log.warn(`${TAG} Ignoring the stored results of ${path} in ${file}: ${errorText(error)}`);
      }
    }
    if (!this.#runs.has(path)) this.#runs.set(path, run);
    return this.#runs.get(path)!;
  }

  /** The clips last derived for an input (read once; null when unknown). */
  async #snapshot(path: string): Promise<void> {
    if (this.#snapshots.has(path)) return;
    const file = storedRunPaths(await this.#cacheFolder(), path).clips;
    let clips: Clip[] | null = null;
    try {
      if (await this.#d.shell.fs.exists(file)) clips = parseDerivedClips(await this.#d.shell.fs.readText(file), path);
      else log.warn(`${TAG} No record of the clips last derived for ${path}: every current clip counts as edited`);
    } catch (error) {
      log.warn(`${TAG} Ignoring ${file}: ${errorText(error)}; every current clip of ${path} counts as edited`);
    }
    if (!this.#snapshots.has(path)) this.#snapshots.set(path, clips);
  }

  async #cacheFolder(): Promise<string> {
    this.#folder ??= normaliseFolder(await this.#d.shell.path.cacheDir()) + 'Quilldrake/results/';
    return this.#folder;
  }

  #scheduleWrite(recording: Recording): void {
    if (recording.timer !== null) clearTimeout(recording.timer);
    recording.timer = setTimeout(() => {
      recording.timer = null;
      this.#track(this.#write(recording));
    }, this.#d.writeDelayMs ?? 1000);
  }

  #scheduleStaleRefresh(): void {
    if (this.#staleTimer !== null) clearTimeout(this.#staleTimer);
    this.#staleTimer = setTimeout(() => {
      this.#staleTimer = null;
      void this.refreshStale().catch((error) => log.error(`${TAG} Checking the stored results failed:`, error));
    }, this.#d.retuneDelayMs ?? 300);
  }

  #scheduleRetune(): void {
    if (this.#retuneTimer !== null) clearTimeout(this.#retuneTimer);
    this.#retuneTimer = setTimeout(() => {
      this.#retuneTimer = null;
      void this.retune().catch((error) => log.error(`${TAG} Re-deriving the clips failed:`, error));
    }, this.#d.retuneDelayMs ?? 300);
  }

  #track(write: Promise<void>): void {
    this.#writes.add(write);
    void write.finally(() => this.#writes.delete(write));
  }

  /** Stores a finished recording and the clips it gave; the file is replaced atomically. */
  async #write(recording: Recording): Promise<void> {
    const path = recording.input.path;
    if (this.#recordings.get(path) === recording) this.#recordings.delete(path);
    const stamp = await recording.stamp;
    if (!stamp) return;
    const ids = [...recording.scanKeys.keys()];
    for (const id of recording.ids) if (!ids.includes(id)) ids.push(id);
    const remap = recording.ids.map((id) => ids.indexOf(id));
    const run: StoredRun = {
      inputPath: path,
      stamp,
      scanKeys: recording.scanKeys,
      ids,
      trigger: recording.trigger.map((t) => remap[t]!),
      timestamp: recording.timestamp,
      frameNum: recording.frameNum,
      value: recording.value,
      confidence: recording.confidence,
    };
    const derived = this.#d.clips.list.filter((c) => c.inputPath === path);
    this.#runs.set(path, run);
    this.#snapshots.set(path, derived.map((c) => ({ ...c })));
    try {
      const folder = await this.#cacheFolder();
      await this.#d.shell.fs.createDir(folder);
      const files = storedRunPaths(folder, path);
      await this.#d.shell.fs.writeText(files.results, storedRunText(run));
      await this.#d.shell.fs.writeText(files.clips, derivedClipsText(path, derived));
      log.info(`${TAG} Stored ${run.trigger.length} results of ${path}`);
    } catch (error) {
      log.error(`${TAG} Cannot store the results of ${path}: ${errorText(error)}`);
    }
    if (this.#d.processing.state !== 'started') void this.refreshStale();
  }

  async #writeSnapshot(path: string): Promise<void> {
    try {
      const files = storedRunPaths(await this.#cacheFolder(), path);
      await this.#d.shell.fs.writeText(files.clips, derivedClipsText(path, this.#snapshots.get(path) ?? []));
    } catch (error) {
      log.error(`${TAG} Cannot store the derived clips of ${path}: ${errorText(error)}`);
    }
  }
}

/** The trigger as the backend would get it when enabled (reads go to the trigger itself). */
function asEnabled(trigger: Trigger): Trigger {
  return trigger.enabled ? trigger : (Object.create(trigger, { enabled: { value: true } }) as Trigger);
}

/** What re-derivation depends on: every trigger's written form and the sampling rate. */
function triggersSignature(configId: string | null, triggers: readonly Trigger[], revision: number, rate: number): string {
  void revision;
  return JSON.stringify([configId, rate, triggers.map(triggerToJson)]);
}

function sameStale(a: ReadonlyMap<string, readonly string[]>, b: ReadonlyMap<string, readonly string[]>): boolean {
  if (a.size !== b.size) return false;
  for (const [path, list] of b) if (a.get(path)?.join('\u0000') !== list.join('\u0000')) return false;
  return true;
}

function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

