// An in-memory model behind the views, for the view gallery and the browser
// tests of the views: plain observable state with the same rules the views rely
// on, no shell. `window.demo` exposes it so a test can put the page into a state.
import { makeAutoObservable, observableRef } from 'mobx';
import type {
  AppModel,
  ClipsModel,
  ConfigsModel,
  ExportModel,
  ExportOptionsModel,
  InputsModel,
  ProcessingModel,
  SeriesModel,
  ViewClip,
  ViewConfig,
  ViewInput,
  ViewTrigger,
} from '../model';
import type { ProcessingState } from '../texts';
import type { SaveMode, ExportResultView, CutMode, TimelineFormat } from '../export/ExportPanel';
import type { VideoMetadata } from '../inputs/Player';
import type { GraphSeries } from '../status/chartOptions';
import { hasVideoExtension } from '../../domain/inputs/fileDrop';
import type { EditorModel } from '../model';
import { frameSize, patternError, squareHeight, type EditorFields } from '../../stores/editor/fields';
import { ColourPicker } from '../../stores/editor/colourPicker';

export class DemoInputs implements InputsModel {
  list: ViewInput[] = [];
  selectedPath: string | null = null;
  frameWidth = 0;
  playerDuration = 0;
  video: HTMLVideoElement | null = null;
  /** Paths the next "Add videos" picks. */
  nextPicked: string[] = [];
  /** An unattended run: the player waits for processing to end. */
  playerHeld = false;
  /** Triggers needing a new scan, by input path. */
  stale: Record<string, string[]> = {};
  /** Maps an input path to the URL the player loads. */
  mediaUrl: (path: string) => string = (path) => 'media/' + path.split(/[\\/]/).pop();

  constructor(private readonly app: DemoModel) {
    makeAutoObservable<DemoInputs, 'app'>(this, { app: false, video: observableRef });
  }
  get selected() {
    return this.list.find((i) => i.path === this.selectedPath) ?? null;
  }
  get playerSrc() {
    return this.selectedPath && !this.playerHeld ? this.mediaUrl(this.selectedPath) : null;
  }
  get videoLoaded() {
    return this.frameWidth > 0;
  }
  get selectedDuration() {
    return this.selected?.metadata?.duration ?? this.playerDuration;
  }
  progressOf(path: string) {
    return this.list.find((i) => i.path === path)?.progress;
  }
  pickVideos() {
    for (const p of this.nextPicked) this.add(p);
  }
  add(path: string) {
    if (!hasVideoExtension(path) || this.list.some((i) => i.path === path)) return;
    this.list.push({ path });
    if (!this.selectedPath) this.selectedPath = path;
  }
  remove(path: string) {
    if (this.selectedPath === path) this.selectedPath = null;
    this.list = this.list.filter((i) => i.path !== path);
  }
  clear() {
    this.list = [];
    this.selectedPath = null;
  }
  select(path: string) {
    this.selectedPath = path;
  }
  setVideoElement(video: HTMLVideoElement | null) {
    this.video = video;
  }
  onMetadata(meta: VideoMetadata) {
    this.frameWidth = meta.videoWidth;
    this.playerDuration = meta.duration;
    const sel = this.selected;
    if (sel) sel.metadata = meta;
  }
  onPausedChange(paused: boolean) {
    this.app.clips.paused = paused;
  }
  seek(time: number) {
    if (!this.video) return;
    this.video.currentTime = time;
    this.video.pause();
  }
  needsScan(path: string) {
    return this.stale[path];
  }
}

export class DemoClips implements ClipsModel {
  list: ViewClip[] = [];
  selected: ViewClip | null = null;
  playing: ViewClip | null = null;
  currentTime = 0;
  paused = true;

  constructor(private readonly app: DemoModel) {
    makeAutoObservable<DemoClips, 'app'>(this, { app: false });
  }
  countOf(inputPath: string) {
    let n = 0;
    for (const c of this.list) if (c.inputPath === inputPath) n++;
    return n;
  }
  updateSelection(time: number) {
    this.currentTime = time;
    const path = this.app.inputs.selectedPath;
    const p = this.playing;
    if (p && p.inputPath === path && p.start <= time && time <= p.end) this.selected = p;
    else this.selected = this.list.find((c) => c.inputPath === path && c.start <= time && time <= c.end) ?? null;
    if (this.playing && this.selected !== this.playing) {
      this.playing = null;
      this.app.inputs.video?.pause();
    }
  }
  play(clip: ViewClip) {
    const video = this.app.inputs.video;
    if (!video) return;
    this.app.inputs.select(clip.inputPath);
    video.currentTime = clip.start;
    this.playing = clip;
    void video.play().catch(() => undefined);
  }
  showTriggerFrame(clip: ViewClip) {
    this.app.inputs.select(clip.inputPath);
    this.app.inputs.seek(clip.triggerTime);
  }
  togglePlayback() {
    const video = this.app.inputs.video;
    if (!video) return;
    if (video.paused) void video.play().catch(() => undefined);
    else video.pause();
  }
  trim(clip: ViewClip, field: 'start' | 'end', delta: number) {
    clip[field] += delta;
    this.list = this.list.slice(); // publish, as the clips store does
  }
  remove(clip: ViewClip) {
    if (this.selected === clip) this.selected = null;
    this.list = this.list.filter((c) => c !== clip);
  }
  clear() {
    this.list = [];
    this.selected = null;
  }
  writeJson() {
    this.app.export.results = [{ videoPath: this.app.export.clipsFolder + 'clips.json' }];
  }
}

export class DemoConfigs implements ConfigsModel {
  list: ViewConfig[] = [];
  selectedId: string | null = null;
  /** The entry open in the editor (by identity: ids may repeat). */
  editing: ViewTrigger | null = null;
  constructor() {
    makeAutoObservable(this, { editing: observableRef });
  }
  get editingTriggerId() {
    return this.editing?.id ?? null;
  }
  isEditing(trigger: ViewTrigger) {
    return this.editing === trigger;
  }
  get selected() {
    return this.list.find((c) => c.id === this.selectedId) ?? null;
  }
  select(id: string | null) {
    this.selectedId = id;
  }
  toggleEditor(trigger: ViewTrigger) {
    this.editing = this.editing === trigger ? null : trigger;
  }
  toggleEnabled(trigger: ViewTrigger) {
    (trigger as { enabled: boolean }).enabled = !trigger.enabled;
  }
}

export class DemoProcessing implements ProcessingModel {
  state: ProcessingState = 'ready';
  samplesPerSecond = 2;
  saveScreenshots = false;
  autoExport = false;
  fastDecode = true;
  speed = 0;
  samplesPerSecondError: string | null = null;
  setSamplesPerSecond(value: number) {
    if (value > 0) this.samplesPerSecond = value;
  }
  constructor(private readonly app: DemoModel) {
    makeAutoObservable<DemoProcessing, 'app'>(this, { app: false });
  }
  get selectedProgress() {
    return this.app.inputs.selected?.progress ?? 0;
  }
  findClips() {
    this.state = 'started';
  }
  stop() {
    this.state = 'stopped';
  }
}

export class DemoExportOptions implements ExportOptionsModel {
  cutMode: CutMode = 'copy';
  vertical = false;
  verticalInset = false;
  verticalPosition = 0.5;
  timelineFormat: TimelineFormat = 'edl';
  timelinesWritten: TimelineFormat[] = [];
  constructor() {
    makeAutoObservable(this);
  }
  setCutMode(mode: CutMode) {
    this.cutMode = mode;
  }
  setVertical(on: boolean) {
    this.vertical = on;
  }
  setVerticalInset(on: boolean) {
    this.verticalInset = on;
  }
  setVerticalPosition(position: number) {
    this.verticalPosition = position;
  }
  exportTimeline() {
    this.timelinesWritten.push(this.timelineFormat);
  }
}

export class DemoExport implements ExportModel {
  options = new DemoExportOptions();
  mode: SaveMode = 'separate';
  clipsFolder = '/home/user/Videos/';
  filename = '2026-12-14 18-5-3.mp4';
  combineClips = true;
  combineWindow = 5;
  reEncode = false;
  progress: number | null = null;
  totalSteps = 0;
  results: ExportResultView[] = [];
  saved: ViewClip[] = [];
  constructor() {
    makeAutoObservable(this);
  }
  setMode(mode: 'separate' | 'together') {
    this.mode = mode;
  }
  setClipsFolder(folder: string) {
    this.clipsFolder = folder.endsWith('/') ? folder : folder + '/';
  }
  chooseFolder() {}
  setCombineClips(on: boolean) {
    this.combineClips = on;
  }
  setCombineWindow(seconds: number) {
    this.combineWindow = seconds;
  }
  saveAll() {
    this.progress = 0;
  }
  saveClip(clip: ViewClip) {
    this.saved.push(clip);
  }
  viewFolder() {}
}

export class DemoSeries implements SeriesModel {
  list: (GraphSeries & { inputPath: string })[] = [];
  constructor() {
    makeAutoObservable(this);
  }
  of(inputPath: string) {
    return this.list.filter((s) => s.inputPath === inputPath);
  }
}

export class DemoModel implements AppModel {
  inputs = new DemoInputs(this);
  clips = new DemoClips(this);
  configs = new DemoConfigs();
  processing = new DemoProcessing(this);
  export = new DemoExport();
  series = new DemoSeries();
  editor = new DemoEditor(this);
  opened: string[] = [];
  /** Where every clip's thumbnail is (a scenario sets it); null shows the placeholders. */
  thumbnailUrl: string | null = null;
  thumbnail(clip: ViewClip) {
    return this.thumbnailUrl && clip.triggerTime % 3 !== 2 ? `${this.thumbnailUrl}#t=${clip.triggerTime}` : null;
  }
  ask(question: string) {
    return Promise.resolve(window.confirm(question));
  }
  openExternal(url: string) {
    this.opened.push(url);
  }
}

/** The editor over plain fields: changes stay in memory. */
export class DemoEditor implements EditorModel {
  fields: EditorFields | null = null;
  square = false;
  linkedTo: string | undefined = undefined;
  canUndo = false;
  dialog: EditorModel['dialog'] = null;
  commits = 0;
  overlays: EditorModel['overlays'] = { frameWidth: 0, frameHeight: 0, targets: [] };
  readonly picker = new ColourPicker((c) => this.change({ red: c.r, green: c.g, blue: c.b }));

  constructor(private readonly app: DemoModel) {
    makeAutoObservable<DemoEditor, 'app'>(this, { app: false, picker: false });
  }
  get patternError() {
    return this.fields ? patternError(this.fields.pattern) : null;
  }
  get pickerDisabled() {
    return !this.app.inputs.video;
  }
  get picking() {
    return this.picker.picking;
  }
  get hasSelectedConfig() {
    return this.app.configs.selected !== null;
  }
  change(change: Partial<EditorFields>) {
    if (!this.fields) return;
    Object.assign(this.fields, change);
    if (this.square && change.width !== undefined) {
      const video = this.app.inputs.video;
      const { W, H } = frameSize(video?.videoWidth ?? 0, video?.videoHeight ?? 0);
      this.fields.height = squareHeight(this.fields.width, W, H);
    }
  }
  commit() {
    this.commits++;
  }
  setSquare(on: boolean) {
    this.square = on;
    if (on && this.fields) this.change({ width: this.fields.width });
  }
  pick(button: HTMLButtonElement) {
    const video = this.app.inputs.video;
    if (video) this.picker.toggle(video, button);
  }
  undo() {
    this.canUndo = false;
  }
  openTrigger() {}
  exportTrigger() {
    if (this.fields) this.dialog = { kind: 'json', id: this.fields.id, json: { ...this.fields } };
  }
  exportAll() {
    const c = this.app.configs.selected;
    if (c) this.dialog = { kind: 'json', id: c.id, json: { id: c.id, title: c.title, triggers: c.triggers } };
  }
  duplicate() {}
  remove() {}
  close() {
    this.fields = null;
    this.app.configs.editing = null;
  }
  newConfig() {
    this.dialog = { kind: 'new-config', existingIds: this.app.configs.list.map((c) => c.id) };
  }
  openConfigFolder() {}
  deleteConfig() {}
  addTrigger() {}
  createConfig(id: string, name: string) {
    this.app.configs.list.push({ id, title: name, triggers: [] });
    this.app.configs.selectedId = id;
    this.dialog = null;
  }
  closeDialog() {
    this.dialog = null;
  }
}
