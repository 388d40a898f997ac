// The interface's root object: builds the stores over one shell, runs the
// start-up sequence and holds the listeners registered during it. Views get
// everything they show from here.
import { action, makeObservable, observable, when } from 'mobx';
import type { Shell, Unlisten } from '../../shell/api';
import { log, SHELL_TAG } from '../../support/log';
import { telemetry, type Telemetry } from '../../support/telemetry';
import { ConfigStore } from '../configs/configStore';
import { ClipsStore } from '../clips/clipsStore';
import { ClipDetector } from '../detection/detect';
import { InputsStore } from '../inputs/inputsStore';
import { PlayerStore } from '../inputs/player';
import { isVideoPath } from '../../domain/inputs/input';
import { SeriesStore } from '../series/seriesStore';
import { ProcessingController } from '../processing/controller';
import type { ExportEngine } from '../processing/exportEngine';
import { batchNotStarted, type BatchOutcome } from '../../domain/processing/batchOutcome';
import { CommandLine } from '../cli/commandLine';
import { RetuneStore } from '../retune/retuneStore';
import type { OcrService } from '../../domain';
import { NoticeBoard } from '../notices/noticeBoard';

export type DropState = null | 'hover' | 'error';

export interface RootStoreOptions {
  /** The export engine; built from the shell and the clips store. */
  exporter: (shell: Shell, clips: ClipsStore, inputs: InputsStore, configs: ConfigStore) => ExportEngine;
  telemetry?: () => Telemetry;
  now?: () => number;
  /** The interface OCR service attached to triggers (live preview). */
  ocr?: () => OcrService | undefined;
}

export class RootStore {
  readonly player = new PlayerStore();
  readonly inputs: InputsStore;
  readonly series: SeriesStore;
  readonly clips: ClipsStore;
  readonly configs: ConfigStore;
  readonly detector: ClipDetector;
  readonly exporter: ExportEngine;
  readonly processing: ProcessingController;
  readonly commandLine: CommandLine;
  readonly retune: RetuneStore;
  /** What went wrong without stopping the application, shown until dismissed. */
  readonly notices = new NoticeBoard();
  /** Dragging files over the window: all videos ("hover"), or not ("error"). */
  dropState: DropState = null;

  #unlisten: Unlisten[] = [];

  constructor(
    readonly shell: Shell,
    options: RootStoreOptions,
  ) {
    this.inputs = new InputsStore(shell, this.player, this.notices);
    this.series = new SeriesStore(shell, this.notices);
    this.clips = new ClipsStore(shell, this.inputs, this.series, this.notices);
    this.configs = new ConfigStore(shell, options.ocr, this.notices);
    this.detector = new ClipDetector(this.configs, this.clips, this.series, this.notices);
    this.exporter = options.exporter(shell, this.clips, this.inputs, this.configs);
    this.processing = new ProcessingController({
      shell,
      configs: this.configs,
      inputs: this.inputs,
      clips: this.clips,
      series: this.series,
      detector: this.detector,
      exporter: this.exporter,
      telemetry: options.telemetry ?? telemetry,
      now: options.now,
      closeWindow: (outcome) => this.close(outcome),
      recorder: {
        begin: (input, request) => this.retune.begin(input, request),
        record: (payload, input) => this.retune.record(payload, input),
        finish: (input, complete) => this.retune.finish(input, complete),
        abort: () => this.retune.abort(),
      },
    });
    this.retune = new RetuneStore({
      shell,
      configs: this.configs,
      inputs: this.inputs,
      clips: this.clips,
      series: this.series,
      processing: this.processing,
    });
    this.commandLine = new CommandLine({
      shell,
      inputs: this.inputs,
      configs: this.configs,
      processing: this.processing,
      exporter: this.exporter,
    });
    makeObservable(this, { dropState: observable, setDropState: action });
  }

  setDropState(state: DropState): void {
    this.dropState = state;
  }

  /**
   * The start-up sequence: stored clips, series, export and processing settings; the
   * configurations; the media credentials; the remembered inputs (not
   * awaited); the command line; the event listeners; then, when asked for,
   * processing (the player of such a run loads its video once processing has
   * ended). `keyTarget` receives the frame-stepping key listener.
   */
  async start(keyTarget?: Pick<Window, 'addEventListener' | 'removeEventListener'>): Promise<void> {
    const { shell } = this;
    await this.#showSetAsideValues();
    await Promise.all([this.clips.load(), this.series.load(), this.exporter.load?.(), this.processing.loadSettings()]);
    await this.configs.loadConfigs();
    try {
      await this.inputs.fetchCredentials();
    } catch (error) {
      log.error('[inputs] Could not fetch the media server credentials:', error);
    }
    // The command line is read first: a batch run holds the player before a remembered input could load.
    await this.commandLine.read();
    void this.inputs.restoreInputs();
    await this.commandLine.applyCommandLine();

    const processing = this.processing;
    this.#unlisten.push(
      await shell.listen('trigger-run', (payload) => processing.onTriggerRun(payload)),
      await shell.listen('done', () => processing.onJobDone()),
      await shell.listen('job-failed', (payload) => processing.onJobFailed(payload)),
      await shell.listen('file-drop-hover', (paths) => this.#dropHover(paths)),
      await shell.listen('file-drop', (paths) => void this.#drop(paths)),
      await shell.listen('file-drop-cancelled', () => {
        log.info(`${SHELL_TAG} file drop cancelled`);
        this.setDropState(null);
      }),
      await shell.listen('close-requested', () => void this.close()),
    );
    if (keyTarget) {
      const onKey = (event: KeyboardEvent) => void this.player.handleKey(event);
      keyTarget.addEventListener('keydown', onKey as EventListener);
      this.#unlisten.push(() => keyTarget.removeEventListener('keydown', onKey as EventListener));
    }
    this.retune.start();
    this.#unlisten.push(() => this.retune.dispose());
    if (this.commandLine.autoStart && !processing.startProcessing() && processing.closeWhenFinished) {
      await this.close(batchNotStarted(processing.refusal ?? 'refused'));
    }
    const releasePlayer = this.commandLine.releasePlayer;
    if (releasePlayer) when(() => processing.state !== 'started', releasePlayer);
  }

  /** Shows what the shell's store set aside when it loaded (logged there too). */
  async #showSetAsideValues(): Promise<void> {
    try {
      for (const note of await this.shell.store.setAside()) this.notices.add(note);
    } catch (error) {
      log.warn(`${SHELL_TAG} Could not ask the store what it set aside:`, error);
    }
  }

  /**
   * Closes the window once the work is safe: a running export is stopped (its
   * partial file removed) and every store is written. With a failing
   * `outcome` (a batch run) the process ends with its status and message.
   */
  async close(outcome?: BatchOutcome): Promise<void> {
    try {
      await this.exporter.abortExport?.();
    } catch (error) {
      log.error('[export] Could not stop the running export:', error);
    } finally {
      await Promise.allSettled([this.inputs.flush(), this.clips.flush(), this.series.flush(), this.retune.flush()]);
      if (outcome && outcome.exitCode !== 0) await this.shell.process.exit(outcome.exitCode, outcome.message);
      else await this.shell.window.close();
    }
  }

  /** Removes every listener registered at start-up. */
  dispose(): void {
    for (const unlisten of this.#unlisten.splice(0)) unlisten();
  }

  /** Developer hook: `count` clips 30 s apart from the first trigger on the first input. */
  mockClips(count = 100): void {
    const trigger = this.configs.selectedTriggers[0];
    const input = this.inputs.list[0];
    if (!trigger || !input) return;
    for (let i = 0; i < count; i++) this.clips.addClip(i * 30, trigger, input.path);
    log.info(`[clips] Added ${count} mock clips`);
  }

  #dropHover(paths: string[]): void {
    log.info(`${SHELL_TAG} file drop hover`, paths);
    if (paths.length === 0) return;
    this.setDropState(paths.every(isVideoPath) ? 'hover' : 'error');
  }

  async #drop(paths: string[]): Promise<void> {
    log.info(`${SHELL_TAG} file drop`, paths);
    this.setDropState(null);
    for (const path of paths) if (isVideoPath(path)) await this.inputs.addInput({ path });
  }
}
