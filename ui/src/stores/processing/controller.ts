// Runs "Find Clips": sends each input in turn to the backend as one job,
// follows it through `trigger-run`, `job-failed` and `done`, keeps each
// input's progress, hands results to clip detection, and at the end reports
// the run, exports when asked and closes the window in batch mode.
// Only one job runs at a time: the next is sent after the previous job's
// `done` and after its `start_job` has returned. Interface thread only;
// observable: views redraw on `state`, the settings and the inputs' progress.
import { action, computed, makeObservable, observable, runInAction } from 'mobx';
import type { Shell, TriggerRunPayload } from '../../shell/api';
import { log, SHELL_TAG } from '../../support/log';
import { errorText } from '../../support/errors';
import { telemetry as defaultTelemetry, type Telemetry } from '../../support/telemetry';
import { buildJobRequest, type JobConfig } from '../../domain';
import type { ConfigStore } from '../configs/configStore';
import type { ClipsStore } from '../clips/clipsStore';
import type { InputsStore } from '../inputs/inputsStore';
import type { ClipDetector } from '../detection/detect';
import type { Input } from '../../domain/inputs/input';
import type { ExportEngine } from './exportEngine';
import { batchOutcome, type BatchOutcome, type WrittenFile } from '../../domain/processing/batchOutcome';
import { SeriesStore as Series, type SeriesStore } from '../series/seriesStore';

export type ProcessingState = 'ready' | 'started' | 'stopped' | 'done';

export const DEFAULT_SAMPLES_PER_SECOND = 2;

/** Key of the remembered "Fast decode" setting: "false" when off, absent or "true" when on. */
export const FAST_DECODE_KEY = 'fastDecode';

export interface ProcessingDeps {
  shell: Shell;
  configs: ConfigStore;
  inputs: InputsStore;
  clips: ClipsStore;
  series: SeriesStore;
  detector: ClipDetector;
  exporter: ExportEngine;
  telemetry?: () => Telemetry;
  /** Wall clock in milliseconds. */
  now?: () => number;
  /** Closes the main window (batch mode's close when finished) with the run's outcome; default: the shell's. */
  closeWindow?: (outcome: BatchOutcome) => Promise<void>;
  /** Keeps every result of a run (re-tuning without re-scanning). */
  recorder?: ResultRecorder;
}

/** Receives each job's request, results and end, in the order handled. */
export interface ResultRecorder {
  begin(input: Input, request: JobConfig): void;
  record(payload: TriggerRunPayload, input: Input): void;
  /** The job of `input` ended; `complete` is false when it failed. */
  finish(input: Input, complete: boolean): void;
  /** The run was stopped: results of unfinished jobs are incomplete. */
  abort(): void;
}

export interface StartOptions {
  /** Scans only these inputs (by path); the clips and series of the others stay. */
  only?: ReadonlySet<string>;
}

interface RunningJob {
  input: Input;
  /** Set by `job-failed`: the run ended abnormally. */
  failure: string | null;
  /** `done` arrived or the request was refused. */
  ended: boolean;
}

/** Last path segment, split at "\" or "/"; "unknown" when empty. */
function inputFilename(path: string): string {
  return path.split(/[\\/]/).pop() || 'unknown';
}


export class ProcessingController {
  state: ProcessingState = 'ready';
  /** The "samples per second" field as typed. */
  samplesPerSecondText = String(DEFAULT_SAMPLES_PER_SECOND);
  saveScreenshots = false;
  autoExport = false;
  /** Remembered: jobs let the decoder skip pictures no sample needs. */
  fastDecode = true;
  closeWhenFinished = false;
  /** Batch mode: the automatic export also writes "clips.json" beside the clips. */
  writeClipsJsonOnExport = false;
  /** Why the last start was refused (logged), or null. */
  refusal: string | null = null;
  /** Index of the processing input in the input list. */
  processingIndex = 0;
  /** Wall-clock ms at which the current input's job was sent. */
  processingStartTime = 0;

  readonly #d: ProcessingDeps;
  readonly #telemetry: () => Telemetry;
  readonly #now: () => number;
  #job: RunningJob | null = null;
  /** Settles when the last `start_job` has returned (the backend's job slot is free). */
  #lastReply: Promise<unknown> = Promise.resolve();
  /** The input of the most recently sent job: results belong to it. */
  #resultInput: Input | null = null;
  /** Paths of the inputs this run scans; null: all of them. */
  #only: ReadonlySet<string> | null = null;

  constructor(deps: ProcessingDeps) {
    this.#d = deps;
    this.#telemetry = deps.telemetry ?? defaultTelemetry;
    this.#now = deps.now ?? Date.now;
    makeObservable(this, {
      state: observable,
      samplesPerSecondText: observable,
      saveScreenshots: observable,
      autoExport: observable,
      fastDecode: observable,
      closeWhenFinished: observable,
      processingIndex: observable,
      samplesPerSecond: computed,
      samplesPerSecondError: computed,
      canFindClips: computed,
      setSamplesPerSecondText: action,
      setSaveScreenshots: action,
      setAutoExport: action,
      setFastDecode: action,
      setCloseWhenFinished: action,
      setWriteClipsJsonOnExport: action,
    });
  }

  // ---- settings -------------------------------------------------------------

  setSamplesPerSecondText(text: string): void {
    this.samplesPerSecondText = text;
  }
  setSaveScreenshots(on: boolean): void {
    this.saveScreenshots = on;
  }
  setAutoExport(on: boolean): void {
    this.autoExport = on;
  }
  /** Sets and remembers "Fast decode"; a failed write is logged and the setting kept for this session. */
  setFastDecode(on: boolean): void {
    this.fastDecode = on;
    this.#d.shell.store.set(FAST_DECODE_KEY, String(on)).catch((error: unknown) => {
      log.error(`[processing] Could not remember the fast decode setting: ${errorText(error)}`);
    });
  }
  /** Reads the remembered settings: anything but "false" (or nothing stored) is on. */
  async loadSettings(): Promise<void> {
    let stored: string | null = null;
    try {
      stored = await this.#d.shell.store.get(FAST_DECODE_KEY);
    } catch (error) {
      log.error(`[processing] Could not read the fast decode setting: ${errorText(error)}`);
    }
    runInAction(() => (this.fastDecode = stored !== 'false'));
  }
  setCloseWhenFinished(on: boolean): void {
    this.closeWhenFinished = on;
  }
  setWriteClipsJsonOnExport(on: boolean): void {
    this.writeClipsJsonOnExport = on;
  }

  /** The rate sent with each job: the field's number, or 2 when it is empty, not a number or not above 0. */
  get samplesPerSecond(): number {
    return this.samplesPerSecondError === null ? Number(this.samplesPerSecondText) : DEFAULT_SAMPLES_PER_SECOND;
  }

  /** The field's error text, or null when it holds a usable rate. */
  get samplesPerSecondError(): string | null {
    const text = this.samplesPerSecondText.trim();
    const value = Number(text);
    if (text === '' || !Number.isFinite(value) || value <= 0) {
      return `Samples per second must be a number above 0 (${DEFAULT_SAMPLES_PER_SECOND} is used)`;
    }
    return null;
  }

  // ---- state ------------------------------------------------------------------

  /** The input being processed, or null past the end of the list. */
  get processingInput(): Input | null {
    return this.#d.inputs.list[this.processingIndex] ?? null;
  }

  /** "Find Clips" is enabled: a configuration is selected, there are inputs, nothing runs. */
  get canFindClips(): boolean {
    return this.#d.configs.selectedConfig !== null && this.#d.inputs.inputs.length > 0 && this.state !== 'started';
  }

  /** The status bar's speed: `processingSpeed()`, recomputed with each progress redraw of the inputs. */
  get speed(): number {
    void this.#d.inputs.revision;
    void this.#d.inputs.progressRevision;
    return this.processingSpeed();
  }

  /** The status bar's progress: 0 with no inputs or past the last one, else the selected input's (0-100). */
  get selectedProgress(): number {
    const inputs = this.#d.inputs;
    void inputs.revision;
    void inputs.progressRevision;
    if (inputs.list.length === 0 || this.processingIndex >= inputs.list.length) return 0;
    return inputs.selected?.progress ?? 0;
  }

  /** Seconds of video covered per second of wall-clock time by the current job (0 when unknown). */
  processingSpeed(now = this.#now()): number {
    const input = this.processingInput;
    const duration = input?.metadata?.duration ?? 0;
    const progress = input?.progress ?? 0;
    const speed = ((progress / 100) * duration * 1000) / (now - this.processingStartTime);
    return Number.isFinite(speed) ? speed : 0;
  }

  // ---- operations ---------------------------------------------------------------

  /** The "Find Clips" button: asks before clearing existing clips, then starts. */
  async findClips(): Promise<void> {
    if (this.state === 'started') return;
    if (this.#d.clips.list.length > 0) {
      const ok = await this.#d.shell.dialog.confirm('Processing again will clear your current clips. Ok to continue?');
      if (!ok) return;
    }
    this.startProcessing();
  }

  /** Starts a run over every input (or only those of `options.only`); false when a check refused it (logged). */
  startProcessing(options: StartOptions = {}): boolean {
    const { configs, inputs, clips, series } = this.#d;
    const config = configs.selectedConfig;
    if (!config) return this.#refuse('[quilldrake] no config selected');
    if (config.triggers.length === 0) return this.#refuse('[quilldrake] no triggers selected');
    if (!inputs.loadedVideoPath) return this.#refuse('[quilldrake] no video loaded');
    if (!inputs.player.element) return this.#refuse('[quilldrake] no video element');

    const only = options.only ?? null;
    const first = inputs.list.findIndex((i) => !only || only.has(i.path));
    if (first < 0) return this.#refuse('[quilldrake] no input to scan');
    this.#only = only;
    action(() => {
      this.processingIndex = first;
      this.state = 'started';
      for (const input of inputs.list) {
        if (only && !only.has(input.path)) continue;
        input.progress = 0;
        delete input.error;
      }
      inputs.publish();
    })();
    inputs.persist();
    if (only) {
      clips.replaceClips(clips.list.filter((c) => !only.has(c.inputPath)));
      series.replaceSeries((s) => only.has(s.inputPath), []);
    } else {
      clips.clearClips();
      series.clearStatSeries();
    }
    void this.processCurrentInput();
    this.#telemetry().track('startProcessing', {
      config: config.id,
      inputFilenames: inputs.list.map((i) => inputFilename(i.path)),
    });
    return true;
  }

  /** Sends the job of the processing input; a request that cannot be built or is refused fails that input and moves on. */
  async processCurrentInput(): Promise<void> {
    log.info('[processing] processCurrentInput');
    const input = this.processingInput;
    if (!input) {
      log.error('[processing] processCurrentInput called with no input -- could cause other (silent) errors!');
      return;
    }
    const { inputs, configs, exporter, detector, shell } = this.#d;
    inputs.selectInput(input);
    // Pixel crops need the frame size: an input the player has not measured yet is probed.
    if (!(input.metadata && input.metadata.videoWidth > 0)) {
      await inputs.probeMetadata(input);
      if (this.state !== 'started' || this.processingInput !== input) return;
    }
    log.info('[processing] run_triggers()');
    let request;
    try {
      request = buildJobRequest(input, configs.selectedTriggers, exporter.clipsFolder, this.samplesPerSecond, this.saveScreenshots, this.fastDecode);
    } catch (error) {
      this.#failInput(input, errorText(error), `Cannot build the job request for ${input.path}`);
      this.#next();
      return;
    }
    // The previous job's start_job returns after its done: wait for the backend's slot to be free.
    await this.#lastReply;
    if (this.state !== 'started' || this.processingInput !== input) return;
    this.processingStartTime = this.#now();
    detector.resetStatMatches(this.samplesPerSecond);
    const job: RunningJob = { input, failure: null, ended: false };
    this.#job = job;
    this.#resultInput = input;
    this.#d.recorder?.begin(input, request);
    const reply = shell.startJob(request as unknown as Record<string, unknown>);
    this.#lastReply = reply.catch(() => undefined);
    try {
      await reply;
    } catch (error) {
      if (this.#job !== job || job.ended) return;
      job.ended = true;
      this.#job = null;
      this.#d.recorder?.finish(input, false);
      this.#failInput(input, errorText(error), `start_job refused for ${input.path}`);
      if (this.state === 'started') this.#next();
    }
  }

  /** The stop button: the running job is asked to end; its `done` is then ignored. */
  async stopProcessing(): Promise<void> {
    log.info('[processing] Sending stop command');
    // Stopped before the reply, so a done arriving meanwhile does not start the next input.
    action(() => (this.state = 'stopped'))();
    this.#d.inputs.persist(); // the progress reached, shown as "Stopped" after a restart
    this.#d.recorder?.abort();
    try {
      await this.#d.shell.stopJob();
    } catch (error) {
      log.error('[processing] stop_job failed:', error);
    }
  }

  /** A `trigger-run` event: raises the progress and hands the result to detection. */
  onTriggerRun(payload: TriggerRunPayload): void {
    try {
      log.info(`${SHELL_TAG} trigger-run`, payload.timestamp, payload.triggerId, payload.value);
      const input = this.#resultInput ?? this.processingInput;
      if (!input) return;
      const duration = input.metadata?.duration;
      if (duration) {
        const progress = (payload.timestamp / duration) * 100;
        if (progress > (input.progress ?? 0)) this.#d.inputs.setProgress(input, progress);
      }
      this.#d.recorder?.record(payload, input);
      this.#d.detector.detectClips(payload, input);
    } catch (error) {
      log.error('[processing] trigger-run handler failed:', error);
      this.#telemetry().captureException(error, { event: 'trigger-run' });
    }
  }

  /** A `job-failed` event: the current input's run ended abnormally; `done` follows. */
  onJobFailed(payload: { error: string }): void {
    try {
      const job = this.#job;
      if (!job) {
        log.warn('[processing] job-failed without a running job:', payload.error);
        return;
      }
      job.failure = String(payload.error);
      this.#failInput(job.input, job.failure, `Processing ${job.input.path} failed`);
    } catch (error) {
      log.error('[processing] job-failed handler failed:', error);
      this.#telemetry().captureException(error, { event: 'job-failed' });
    }
  }

  /** A `done` event: completes the processing input and moves on. */
  onJobDone(): void {
    try {
      const job = this.#job;
      log.info(`[processing] finished ${job?.input.path ?? this.processingInput?.path}`);
      if (!job) return; // no job of ours is running (a stale or repeated done)
      job.ended = true;
      this.#job = null;
      if (this.state !== 'started') return;
      const input = job.input;
      if (job.failure === null) {
        this.#d.inputs.setProgress(input, 100);
        this.#d.detector.endInput();
        this.#closeSeries(input);
      }
      this.#d.recorder?.finish(input, job.failure === null);
      this.#next();
    } catch (error) {
      log.error('[processing] done handler failed:', error);
      this.#telemetry().captureException(error, { event: 'done' });
    }
  }

  /** The end of a run: report, export when asked, close in batch mode. */
  async finishProcessing(): Promise<void> {
    log.info('[processing] 100% done');
    action(() => (this.state = 'done'))();
    const { configs, inputs, clips, exporter, shell } = this.#d;
    const list = inputs.list;
    const clipList = clips.list;
    const durations = list.map((i) => i.metadata?.duration ?? -1);
    const clipDurations = clipList.map((c) => c.end - c.start);
    this.#telemetry().track('doneProcessing', {
      config: configs.selectedConfig?.id,
      inputFilenames: list.map((i) => inputFilename(i.path)),
      inputDurations: durations,
      clipDurations,
      clipTypes: clipList.map((c) => c.type),
      totalInputDuration: durations.filter((d) => d >= 0).reduce((a, b) => a + b, 0),
      totalClipDuration: clipDurations.reduce((a, b) => a + b, 0),
      lastSpeed: this.processingSpeed(),
    });
    let exported: WrittenFile[] | null = null;
    if (this.autoExport) {
      try {
        exported = await exporter.saveAllClips();
        if (this.writeClipsJsonOnExport) await clips.writeClipsJson(exporter.clipsFolder);
      } catch (error) {
        log.error('[export] Export failed:', error);
        this.#telemetry().captureException(error, { event: 'autoExport' });
        exported = [...(exported ?? []), { videoPath: exporter.clipsFolder, error: errorText(error) }];
      }
    }
    if (this.closeWhenFinished) await this.closeWithOutcome(batchOutcome(list, exported));
  }

  /** Batch mode's end: closes the window with the run's exit status (the message goes to standard error). */
  async closeWithOutcome(outcome: BatchOutcome): Promise<void> {
    if (outcome.message) log.error(`[processing] ${outcome.message}`);
    const close = this.#d.closeWindow;
    if (close) await close(outcome);
    else if (outcome.exitCode !== 0) await this.#d.shell.process.exit(outcome.exitCode, outcome.message);
    else await this.#d.shell.window.close();
  }

  #refuse(warning: string): false {
    log.warn(warning);
    this.refusal = warning;
    return false;
  }

  /** Logs "<what>: <error>" and shows `error` on the input. */
  #failInput(input: Input, error: string, what: string): void {
    log.error(`[processing] ${what}: ${error}`);
    this.#d.inputs.setError(input, error);
  }

  /** Moves to the next input to scan, or finishes after the last. */
  #next(): void {
    const list = this.#d.inputs.list;
    let next = this.processingIndex + 1;
    while (next < list.length && this.#only && !this.#only.has(list[next]!.path)) next++;
    if (next >= list.length) {
      void this.finishProcessing();
      return;
    }
    action(() => (this.processingIndex = next))();
    void this.processCurrentInput();
  }

  /** Each stat-tracker series of the input gets a closing point at the input's end. */
  #closeSeries(input: Input): void {
    const duration = input.metadata?.duration;
    if (!duration) return;
    const { series } = this.#d;
    for (const each of series.seriesOfInput(input.path)) {
      if (each.data.length === 0) continue; // only ignored readings: nothing to close
      series.appendStatPoint(each.triggerId, input.path, { time: duration, value: Series.lastValue(each) ?? 0 });
    }
  }
}
