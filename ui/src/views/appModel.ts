// The application's stores seen through the views' model (views/model.ts).
// Reads go through the stores' observable lists and revisions, so the views
// redraw on every publish; actions call the stores' operations.
import { computed, makeObservable, observable, reaction, runInAction } from 'mobx';
import type { Shell } from '../shell/api';
import { readTimelineFormat, SETTING_KEYS } from '../domain/export/settings';
import type { RootStore } from '../stores/root/rootStore';
import type { ExportEngine } from '../stores/processing/exportEngine';
import type { Clip } from '../domain/clips/clip';
import type { Input } from '../domain/inputs/input';
import type { Trigger, GameConfig } from '../domain';
import type {
  AppModel,
  ClipsModel,
  ConfigsModel,
  EditorModel,
  ExportModel,
  InputsModel,
  ProcessingModel,
  SeriesModel,
  ViewClip,
  ViewConfig,
  ViewTrigger,
  ExportOptionsModel,
} from './model';
import type { CutMode, TimelineFormat } from './export/ExportPanel';
import { VIDEO_EXTENSIONS } from '../domain/inputs/fileDrop';
import { log } from '../support/log';
import { ThumbnailStore } from '../stores/clips/thumbnailStore';

/** What the export panel uses of the export engine. */
export interface PanelExportEngine extends ExportEngine {
  saveMode: 'separate' | 'together' | 'single';
  outputFilename: string;
  combineClips: boolean;
  combineWindow: number;
  reEncode: boolean;
  progress: number | null;
  totalSteps: number;
  results: { videoPath: string; error?: string }[];
  setSaveMode(mode: 'separate' | 'together'): void;
  setOutputFilename(name: string): void;
  setCombineClips(on: boolean): void;
  setCombineWindow(value: number): void;
  setReEncode(on: boolean): void;
  setResults(results: { videoPath: string; error?: string }[]): void;
  saveClip(clip: Clip): Promise<unknown>;
  notice?: string | null;
  cutMode?: CutMode;
  vertical?: boolean;
  verticalInset?: boolean;
  verticalPosition?: number;
  setCutMode?(mode: CutMode): void;
  setVertical?(on: boolean): void;
  setVerticalInset?(on: boolean): void;
  setVerticalPosition?(position: number): void;
  exportTimeline?(formats: readonly TimelineFormat[]): Promise<unknown>;
}

/** The export options over an engine that has them. The timeline format is
 *  the panel's own choice, remembered in the key-value store (read once here;
 *  a choice made before the read ends is kept). */
class ExportOptions implements ExportOptionsModel {
  private format: TimelineFormat = 'edl';
  #chosen = false;
  constructor(
    private readonly store: Required<Pick<PanelExportEngine, 'cutMode' | 'vertical' | 'verticalInset' | 'verticalPosition' | 'setCutMode' | 'setVertical' | 'setVerticalInset' | 'setVerticalPosition' | 'exportTimeline'>>,
    private readonly shell: Shell,
  ) {
    makeObservable<ExportOptions, 'format'>(this, { format: observable });
    void shell.store
      .get(SETTING_KEYS.timelineFormat)
      .then((text) => !this.#chosen && runInAction(() => (this.format = readTimelineFormat(text))))
      .catch((error: unknown) => log.error('[export] Could not read the timeline format:', error));
  }
  get timelineFormat(): TimelineFormat {
    return this.format;
  }
  set timelineFormat(format: TimelineFormat) {
    this.#chosen = true;
    runInAction(() => (this.format = format));
    void this.shell.store.set(SETTING_KEYS.timelineFormat, format).catch((error: unknown) => log.error('[export] Could not save the timeline format:', error));
  }
  get cutMode() {
    return this.store.cutMode;
  }
  setCutMode(mode: CutMode) {
    this.store.setCutMode(mode);
  }
  get vertical() {
    return this.store.vertical;
  }
  setVertical(on: boolean) {
    this.store.setVertical(on);
  }
  get verticalInset() {
    return this.store.verticalInset;
  }
  setVerticalInset(on: boolean) {
    this.store.setVerticalInset(on);
  }
  get verticalPosition() {
    return this.store.verticalPosition;
  }
  setVerticalPosition(position: number) {
    this.store.setVerticalPosition(position);
  }
  exportTimeline() {
    void this.store.exportTimeline([this.timelineFormat]);
  }
}

/** The trigger each view entry was made from (entries are remade on every publish). */
const triggerOf = new WeakMap<ViewTrigger, Trigger>();

function viewTrigger(t: Trigger): ViewTrigger {
  const parser = t.parser as { type?: string; chartOptions?: Record<string, unknown> };
  const view = { id: t.id, title: t.title, enabled: t.enabled, statTracker: parser.type === 'stat-tracker', chartOptions: parser.chartOptions };
  triggerOf.set(view, t);
  return view;
}

class Inputs implements InputsModel {
  #detach: (() => void) | null = null;
  constructor(private readonly app: RootStore) {
    makeObservable(this, { list: computed, playerSrc: computed });
  }
  get list() {
    return this.app.inputs.inputs;
  }
  get selected() {
    void this.app.inputs.revision;
    return this.app.inputs.selected;
  }
  progressOf(path: string) {
    void this.app.inputs.progressRevision;
    return this.#find(path)?.progress;
  }
  get playerSrc() {
    return null; // the inputs store sets the element's source itself
  }
  get videoLoaded() {
    return this.app.player.hasVideo;
  }
  get playerHeld() {
    return this.app.player.sourcesHeld;
  }
  get selectedDuration() {
    void this.app.inputs.revision;
    return this.app.inputs.selectedDuration;
  }
  get video() {
    return this.app.player.element as HTMLVideoElement | null;
  }
  pickVideos() {
    void (async () => {
      const paths = await this.app.shell.dialog.openFiles({ title: 'Add videos', filters: [{ name: 'Video', extensions: [...VIDEO_EXTENSIONS] }] });
      for (const path of paths) await this.app.inputs.addInput({ path });
    })().catch((error) => log.error('[inputs] Could not add videos:', error));
  }
  add(path: string) {
    void this.app.inputs.addInput({ path });
  }
  #find(path: string): Input | undefined {
    return this.app.inputs.list.find((i) => i.path === path);
  }
  remove(path: string) {
    const input = this.#find(path);
    if (input) this.app.inputs.removeInput(input);
  }
  clear() {
    this.app.inputs.clearInputs();
  }
  select(path: string) {
    const input = this.#find(path);
    if (input) this.app.inputs.selectInput(input);
  }
  setVideoElement(video: HTMLVideoElement | null, renew?: () => void) {
    this.#detach?.();
    this.#detach = video ? this.app.player.attach(video, renew) : null;
    // A selection made before the element existed loads now.
    const selected = this.app.inputs.selected;
    if (video && selected && this.app.inputs.credentials) {
      this.app.inputs.deselect();
      this.app.inputs.selectInput(selected);
    }
  }
  onMetadata() {}
  onPausedChange() {}
  seek(time: number) {
    this.app.player.seek(time);
  }
  needsScan(path: string) {
    return this.app.retune.stale.get(path);
  }
}

class Clips implements ClipsModel {
  constructor(
    private readonly app: RootStore,
    private readonly exporter: PanelExportEngine,
  ) {}
  get list() {
    return this.app.clips.clips;
  }
  get selected() {
    return this.app.clips.selectedClip;
  }
  get currentTime() {
    return this.app.player.currentTime;
  }
  get paused() {
    return this.app.player.paused;
  }
  countOf(inputPath: string) {
    void this.app.clips.revision;
    let n = 0;
    for (const c of this.app.clips.list) if (c.inputPath === inputPath) n++;
    return n;
  }
  updateSelection(time: number) {
    this.app.clips.updateClipSelection(time);
  }
  play(clip: ViewClip) {
    this.app.clips.playClip(clip as Clip);
  }
  showTriggerFrame(clip: ViewClip) {
    this.app.clips.showTriggerFrame(clip as Clip);
  }
  togglePlayback() {
    const player = this.app.player;
    if (player.paused) player.play();
    else player.pause();
  }
  trim(clip: ViewClip, field: 'start' | 'end', delta: number) {
    (clip as Clip)[field] += delta;
    this.app.clips.updateClip(clip as Clip);
  }
  remove(clip: ViewClip) {
    this.app.clips.removeClip(clip as Clip);
  }
  clear() {
    this.app.clips.clearClips();
  }
  writeJson() {
    const ex = this.exporter;
    void this.app.clips.writeClipsJson(ex.clipsFolder).then((result) => ex.setResults([result]));
  }
}

class Configs implements ConfigsModel {
  constructor(private readonly app: RootStore) {
    makeObservable(this, { list: computed, selected: computed });
  }
  #view(c: GameConfig): ViewConfig {
    return { id: c.id, title: c.title, triggers: c.triggers.map(viewTrigger) };
  }
  get list() {
    void this.app.configs.revision;
    return this.app.configs.configs.map((c) => this.#view(c));
  }
  get selected() {
    void this.app.configs.revision;
    const c = this.app.configs.selectedConfig;
    return c ? this.#view(c) : null;
  }
  select(id: string | null) {
    void this.app.configs.selectConfig(id);
  }
  isEditing(view: ViewTrigger) {
    const trigger = triggerOf.get(view);
    return trigger !== undefined && this.app.configs.editedTrigger === trigger;
  }
  /** The entry's trigger while it is still one of the selected configuration's. */
  #trigger(view: ViewTrigger) {
    const trigger = triggerOf.get(view);
    return trigger && this.app.configs.selectedTriggers.includes(trigger) ? trigger : undefined;
  }
  toggleEditor(view: ViewTrigger) {
    const trigger = this.#trigger(view);
    if (!trigger) return;
    this.app.configs.openInEditor(this.app.configs.editedTrigger === trigger ? null : trigger);
  }
  toggleEnabled(view: ViewTrigger) {
    const trigger = this.#trigger(view);
    const config = this.app.configs.selectedConfig;
    if (!trigger || !config) return;
    trigger.enabled = !trigger.enabled;
    this.app.configs.rebuildTrigger(trigger);
    void this.app.configs.saveConfig(config);
  }
}

class Processing implements ProcessingModel {
  constructor(private readonly app: RootStore) {}
  get state() {
    return this.app.processing.state;
  }
  get samplesPerSecond() {
    return this.app.processing.samplesPerSecond;
  }
  get samplesPerSecondError() {
    return this.app.processing.samplesPerSecondError;
  }
  setSamplesPerSecond(_value: number, text: string) {
    this.app.processing.setSamplesPerSecondText(text);
  }
  get saveScreenshots() {
    return this.app.processing.saveScreenshots;
  }
  set saveScreenshots(on: boolean) {
    this.app.processing.setSaveScreenshots(on);
  }
  get autoExport() {
    return this.app.processing.autoExport;
  }
  set autoExport(on: boolean) {
    this.app.processing.setAutoExport(on);
  }
  get fastDecode() {
    return this.app.processing.fastDecode;
  }
  set fastDecode(on: boolean) {
    this.app.processing.setFastDecode(on);
  }
  get speed() {
    // Recomputed with each progress change of the processing input.
    void this.app.inputs.revision;
    void this.app.inputs.progressRevision;
    return this.app.processing.processingSpeed();
  }
  /** The status bar's P: 0 with no inputs or past the last one, else the selected input's progress. */
  get selectedProgress() {
    void this.app.inputs.revision;
    void this.app.inputs.progressRevision;
    const p = this.app.processing;
    if (this.app.inputs.list.length === 0 || p.processingIndex >= this.app.inputs.list.length) return 0;
    return this.app.inputs.selected?.progress ?? 0;
  }
  findClips() {
    // Offers to scan only the inputs whose stored results no longer hold.
    void this.app.retune.findClips();
  }
  stop() {
    void this.app.processing.stopProcessing();
  }
}

class Export implements ExportModel {
  readonly options?: ExportOptionsModel;
  constructor(
    private readonly app: RootStore,
    private readonly store: PanelExportEngine,
  ) {
    const s = store;
    if (s.setCutMode && s.setVertical && s.setVerticalInset && s.setVerticalPosition && s.exportTimeline) {
      this.options = new ExportOptions(s as ConstructorParameters<typeof ExportOptions>[0], app.shell);
    }
  }
  get mode() {
    return this.store.saveMode;
  }
  get clipsFolder() {
    return this.store.clipsFolder;
  }
  get filename() {
    return this.store.outputFilename;
  }
  set filename(name: string) {
    this.store.setOutputFilename(name);
  }
  get combineClips() {
    return this.store.combineClips;
  }
  get combineWindow() {
    return this.store.combineWindow;
  }
  get reEncode() {
    return this.store.reEncode;
  }
  set reEncode(on: boolean) {
    this.store.setReEncode(on);
  }
  get progress() {
    return this.store.progress;
  }
  get totalSteps() {
    return this.store.totalSteps;
  }
  get results() {
    return this.store.results;
  }
  get notice() {
    return this.store.notice ?? null;
  }
  setMode(mode: 'separate' | 'together') {
    this.store.setSaveMode(mode);
  }
  setClipsFolder(folder: string) {
    this.store.setClipsFolder(folder);
  }
  chooseFolder() {
    log.info('[export] choose folder');
    void this.app.shell.dialog
      .pickFolder({ title: 'Choose folder', defaultPath: this.store.clipsFolder })
      .then((folder) => folder !== null && this.store.setClipsFolder(folder));
  }
  setCombineClips(on: boolean) {
    this.store.setCombineClips(on);
  }
  setCombineWindow(seconds: number) {
    this.store.setCombineWindow(seconds);
  }
  saveAll() {
    void this.store.saveAllClips();
  }
  saveClip(clip: ViewClip) {
    void this.store.saveClip(clip as Clip);
  }
  viewFolder() {
    void this.app.shell.open(this.store.clipsFolder);
  }
}

class Series implements SeriesModel {
  constructor(private readonly app: RootStore) {}
  of(inputPath: string) {
    return this.app.series.seriesOfInput(inputPath);
  }
}

/** The views' model over the application's stores. */
export function appModel(app: RootStore, editor?: EditorModel): AppModel {
  // The application's export engine is the export store, which the panel drives.
  const exporter = app.exporter as PanelExportEngine;
  const thumbnails = new ThumbnailStore(app.shell);
  // Thumbnails wait while a job runs: processing has the cores first.
  reaction(() => app.processing.state === 'started', (running) => thumbnails.setHeld(running), { fireImmediately: true });
  return {
    get dropState() {
      return app.dropState;
    },
    inputs: new Inputs(app),
    clips: new Clips(app, exporter),
    configs: new Configs(app),
    processing: new Processing(app),
    export: new Export(app, exporter),
    series: new Series(app),
    editor,
    ask: (question) => app.shell.dialog.ask(question),
    openExternal: (url) => void app.shell.open(url),
    thumbnail: (clip) => thumbnails.url(clip as Clip),
    watchThumbnail: (clip) => thumbnails.watch(clip as Clip),
  };
}
