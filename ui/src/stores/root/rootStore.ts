// The interface's root store: builds every store over one shell, runs the
// start-up sequence, and owns every listener and reaction registered during it
// (`dispose` removes them all). The views receive this object (a React
// context, see views/stores.tsx) and read and act on its stores directly.
import { reaction, when } from 'mobx';
import type { Shell, Unlisten } from '../../shell/api';
import { log, SHELL_TAG } from '../../support/log';
import { telemetry, type Telemetry } from '../../support/telemetry';
import { ConfigStore } from '../configs/configStore';
import { ClipsStore } from '../clips/clipsStore';
import { ClipDetector } from '../detection/detect';
import { InputsStore } from '../inputs/inputsStore';
import { PlayerStore } from '../inputs/player';
import { SeriesStore } from '../series/seriesStore';
import { ProcessingController } from '../processing/controller';
import type { ExportEngine } from '../processing/exportEngine';
import { batchNotStarted, type BatchOutcome } from '../../domain/processing/batchOutcome';
import { CommandLine } from '../cli/commandLine';
import { RetuneStore } from '../retune/retuneStore';
import type { OcrService } from '../../domain';
import { NoticeBoard } from '../notices/noticeBoard';
import { FrameStore } from '../frame/frameStore';
import { ThumbnailStore } from '../clips/thumbnailStore';
import { ExportStore } from '../export/exportStore';
import { PreviewLoop } from '../preview/previewLoop';
import { EditorStore } from '../editor/editorStore';
import { buildJobRequest } from '../../domain';
import type { Region } from '../../domain/export/vertical';

export interface RootStoreOptions {
  /** The export engine processing and the command line drive; by default the
   *  export store the views show. Tests put a recording stand-in here. */
  exporter?: (shell: Shell, clips: ClipsStore, inputs: InputsStore, configs: ConfigStore) => ExportEngine;
  telemetry?: () => Telemetry;
  now?: () => number;
  /** The interface OCR service attached to triggers (live preview). */
  ocr?: () => OcrService | undefined;
  /** The pacing of progress redraws (see `InputsStore.progressRedrawMs`). */
  progressRedrawMs?: () => number;
}

export class RootStore {
  readonly player = new PlayerStore();
  readonly inputs: InputsStore;
  readonly series: SeriesStore;
  readonly clips: ClipsStore;
  readonly configs: ConfigStore;
  readonly detector: ClipDetector;
  /** Settings, progress and results of saving clips (the export panel). */
  readonly export: ExportStore;
  /** What processing and the command line export with (`export` unless a test replaced it). */
  readonly exporter: ExportEngine;
  readonly processing: ProcessingController;
  readonly commandLine: CommandLine;
  readonly retune: RetuneStore;
  /** What went wrong without stopping the application, shown until dismissed. */
  readonly notices = new NoticeBoard();
  /** The window frame: file drops, the update flow, the view under the status bar. */
  readonly frame: FrameStore;
  readonly thumbnails: ThumbnailStore;
  /** The live preview over the player (OCR of the edited trigger's region). */
  readonly preview: PreviewLoop;
  /** The trigger editor and its dialogs. */
  readonly editor: EditorStore;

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
    if (options.progressRedrawMs) this.inputs.progressRedrawMs = options.progressRedrawMs;
    const { inputs, configs, clips } = this;
    // The re-encode check looks at every input of the list; the vertical window
    // is remembered per configuration; the inset shows the first enabled
    // trigger's region; timelines name triggers by their titles.
    this.export = new ExportStore(shell, () => clips.clips, {
      inputs: () => inputs.list.map((i) => i.path),
      configId: () => configs.selectedId,
      triggerTitle: (id) => configs.selectedTriggers.find((t) => t.id === id)?.title || id,
      insetRegion: () => firstTriggerRegion(configs, inputs),
    });
    this.exporter = options.exporter?.(shell, this.clips, this.inputs, this.configs) ?? this.export;
    this.frame = new FrameStore(shell);
    this.thumbnails = new ThumbnailStore(shell);
    this.preview = new PreviewLoop(this);
    this.editor = new EditorStore(this, this.preview);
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
  }

  /**
   * The start-up sequence: stored clips, series, export and processing settings; the
   * configurations; the media credentials; the remembered inputs (not
   * awaited); the command line; the event listeners; then, when asked for,
   * processing (the player of such a run loads its video once processing has
   * ended). `keyTarget` receives the frame-stepping key listener. The update
   * check runs beside it.
   */
  async start(keyTarget?: Pick<Window, 'addEventListener' | 'removeEventListener'>): Promise<void> {
    const { shell, frame } = this;
    this.#follow();
    void frame.checkForUpdate();
    await this.#showSetAsideValues();
    const exporters = new Set([this.export, this.exporter]);
    await Promise.all([this.clips.load(), this.series.load(), ...[...exporters].map((e) => e.load()), this.processing.loadSettings()]);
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
      await shell.listen('file-drop-hover', (paths) => frame.onDropHover(paths)),
      await shell.listen('file-drop', (paths) => void this.#drop(paths)),
      await shell.listen('file-drop-cancelled', () => frame.onDropCancelled()),
      await shell.listen('close-requested', () => void this.close()),
      await shell.listen('updater-status', (event) => frame.onUpdaterStatus(event)),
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

  /** The reactions between stores, each disposed with the listeners. */
  #follow(): void {
    this.#unlisten.push(
      // Thumbnails wait while a job runs: processing has the cores first.
      reaction(() => this.processing.state === 'started', (running) => this.thumbnails.setHeld(running), { fireImmediately: true }),
      // "Visualize triggers" runs the live preview over every enabled trigger.
      reaction(() => this.frame.visualizeAll, (on) => this.preview.setVisualizeAll(on)),
      this.editor.follow(),
    );
  }

  /** "Export clip timestamps to file": writes clips.json into the clips folder and shows the result. */
  async writeClipsJson(): Promise<void> {
    const result = await this.clips.writeClipsJson(this.export.clipsFolder);
    this.export.setResults([result]);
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
      await Promise.all([...new Set([this.export, this.exporter])].map((e) => e.abortExport()));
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

  /** Dropped files: the videos among them become inputs, in order. */
  async #drop(paths: string[]): Promise<void> {
    for (const path of this.frame.onDrop(paths)) await this.inputs.addInput({ path });
  }
}

/** The first enabled trigger's crop as fractions of the selected input's frame, or null. */
function firstTriggerRegion(configs: ConfigStore, inputs: InputsStore): Region | null {
  const input = inputs.selected ?? inputs.list[0];
  if (!input) return null;
  try {
    const entry = buildJobRequest(input, configs.selectedTriggers, '', 2, false).triggers[0];
    if (!entry) return null;
    const c = entry.cropFunction;
    return { left: c.xPercent / 100, top: c.yPercent / 100, width: c.widthPercent / 100, height: c.heightPercent / 100 };
  } catch {
    return null;
  }
}
