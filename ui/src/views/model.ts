// What the views need of the interface's stores, in one interface. The
// application's root adapts the stores to it; the view gallery and the browser
// tests drive the same views through an in-memory model. Every read is
// observable (MobX): views are observers and redraw on change.
import type { ProcessingState } from './texts';
import type { SaveMode, ExportResultView, CutMode, TimelineFormat } from './export/ExportPanel';
import type { VideoMetadata } from './inputs/Player';
import type { GraphSeries } from './status/chartOptions';
import type { DropState } from '../domain/inputs/fileDrop';
import type { EditorFields } from '../stores/editor/fields';
import type { OverlayTarget } from './preview/PreviewOverlays';
import type { ColourPicker } from '../stores/editor/colourPicker';

export interface ViewInput {
  path: string;
  progress?: number;
  metadata?: VideoMetadata;
}

export interface ViewClip {
  start: number;
  end: number;
  type: string;
  triggerTime: number;
  inputPath: string;
}

export interface ViewTrigger {
  id: string;
  title: string;
  enabled: boolean;
  /** The parser is a stat tracker. */
  statTracker: boolean;
  chartOptions?: Record<string, unknown>;
}

export interface ViewConfig {
  id: string;
  title: string;
  triggers: readonly ViewTrigger[];
}

export interface InputsModel {
  readonly list: readonly ViewInput[];
  readonly selected: ViewInput | null;
  /** Media server URL of the selected input, null for an empty player. */
  readonly playerSrc: string | null;
  /** Whether the player waits for processing to end before loading (an unattended run). */
  readonly playerHeld?: boolean;
  /** A video has loaded since start-up (recorded frame width above 0). */
  readonly videoLoaded: boolean;
  /** Duration of the selected input: its metadata, else the player's own. */
  readonly selectedDuration: number;
  /** Percent processed of an input; reading it follows progress changes. */
  progressOf(path: string): number | undefined;
  /** Opens the file picker and adds the chosen videos. */
  pickVideos(): void;
  add(path: string): void;
  remove(path: string): void;
  /** Clears without asking. */
  clear(): void;
  select(path: string): void;
  /** `renew` replaces the element with a fresh one, which arrives here in turn. */
  setVideoElement(video: HTMLVideoElement | null, renew?: () => void): void;
  onMetadata(meta: VideoMetadata): void;
  onPausedChange(paused: boolean): void;
  seek(time: number): void;
  readonly video: HTMLVideoElement | null;
  /** Titles of the input's triggers whose stored results no longer hold (re-tuning needs a new scan). */
  needsScan?(path: string): readonly string[] | undefined;
}

export interface ClipsModel {
  readonly list: readonly ViewClip[];
  readonly selected: ViewClip | null;
  readonly currentTime: number;
  readonly paused: boolean;
  countOf(inputPath: string): number;
  /** Called once per presented frame. */
  updateSelection(currentTime: number): void;
  play(clip: ViewClip): void;
  showTriggerFrame(clip: ViewClip): void;
  /** Play or pause the player (the selected card's button). */
  togglePlayback(): void;
  trim(clip: ViewClip, field: 'start' | 'end', delta: number): void;
  remove(clip: ViewClip): void;
  /** Clears without asking. */
  clear(): void;
  writeJson(): void;
}

export interface ConfigsModel {
  readonly list: readonly ViewConfig[];
  readonly selected: ViewConfig | null;
  select(id: string | null): void;
  /** Whether the entry's trigger is open in the editor. Ids may repeat within a
   *  configuration (two "ADD TRIGGER" presses), so entries of `selected` are
   *  told apart by identity: every action takes the entry itself. */
  isEditing(trigger: ViewTrigger): boolean;
  /** Opens the trigger in the editor, or closes the editor when it is open there. */
  toggleEditor(trigger: ViewTrigger): void;
  toggleEnabled(trigger: ViewTrigger): void;
}

export interface ProcessingModel {
  readonly state: ProcessingState;
  readonly samplesPerSecond: number;
  /** Why the typed rate cannot be used, or null. */
  readonly samplesPerSecondError: string | null;
  /** The field's text and its number (NaN when it is none). */
  setSamplesPerSecond(value: number, text: string): void;
  saveScreenshots: boolean;
  autoExport: boolean;
  /** Remembered "Fast decode": jobs skip pictures no sample needs. */
  fastDecode: boolean;
  /** Seconds of video per wall-clock second of the current job. */
  readonly speed: number;
  /** Progress of the selected input as the status bar shows it (0-100). */
  readonly selectedProgress: number;
  /** Asks before clearing existing clips, then starts. */
  findClips(): void;
  stop(): void;
}

export interface ExportModel {
  readonly mode: SaveMode;
  readonly clipsFolder: string;
  filename: string;
  readonly combineClips: boolean;
  readonly combineWindow: number;
  reEncode: boolean;
  readonly progress: number | null;
  readonly totalSteps: number;
  readonly results: readonly ExportResultView[];
  /** A message that is not an export result (a save refused while another runs). */
  readonly notice?: string | null;
  setMode(mode: 'separate' | 'together'): void;
  setClipsFolder(folder: string): void;
  chooseFolder(): void;
  setCombineClips(on: boolean): void;
  setCombineWindow(seconds: number): void;
  saveAll(): void;
  saveClip(clip: ViewClip): void;
  viewFolder(): void;
  /** Cut mode, vertical clips and editor timelines (absent: the panel leaves them out). */
  readonly options?: ExportOptionsModel;
}

export interface ExportOptionsModel {
  /** Remembered. */
  readonly cutMode: CutMode;
  setCutMode(mode: CutMode): void;
  /** Remembered, like the inset. */
  readonly vertical: boolean;
  setVertical(on: boolean): void;
  readonly verticalInset: boolean;
  setVerticalInset(on: boolean): void;
  /** Horizontal position of the 9:16 window for the selected configuration (0 left .. 1 right). */
  readonly verticalPosition: number;
  setVerticalPosition(position: number): void;
  timelineFormat: TimelineFormat;
  /** Writes the timeline of the clips as exported (or as an export now would cut them). */
  exportTimeline(): void;
}

export interface SeriesModel {
  of(inputPath: string): readonly GraphSeries[];
}

/** The trigger editor, its dialogs and the live preview's overlays. */
export interface EditorModel {
  /** The edited trigger's fields, or null while no trigger is edited. */
  readonly fields: EditorFields | null;
  readonly square: boolean;
  readonly linkedTo: string | undefined;
  readonly patternError: string | null;
  readonly pickerDisabled: boolean;
  readonly picking: boolean;
  readonly canUndo: boolean;
  change(change: Partial<EditorFields>): void;
  commit(): void;
  setSquare(on: boolean): void;
  pick(button: HTMLButtonElement): void;
  undo(): void;
  openTrigger(id: string): void;
  exportTrigger(): void;
  exportAll(): void;
  duplicate(): void;
  remove(): void;
  close(): void;
  /** The configuration actions beside "Select Config". */
  readonly hasSelectedConfig: boolean;
  newConfig(): void;
  openConfigFolder(): void;
  deleteConfig(): void;
  addTrigger(): void;
  /** The dialog on screen, if any. */
  readonly dialog: { kind: 'json'; id: string; json: unknown } | { kind: 'new-config'; existingIds: readonly string[] } | null;
  createConfig(id: string, name: string): void;
  closeDialog(): void;
  /** Overlays over the player (frame size and one entry per preview target). */
  readonly overlays: { frameWidth: number; frameHeight: number; targets: readonly OverlayTarget[] };
  readonly picker: ColourPicker;
}

export interface AppModel {
  inputs: InputsModel;
  clips: ClipsModel;
  configs: ConfigsModel;
  processing: ProcessingModel;
  export: ExportModel;
  series: SeriesModel;
  editor?: EditorModel;
  /** The file-drop colour, when the stores follow the shell's drag events
   *  themselves (otherwise the frame store's). */
  readonly dropState?: DropState;
  /** yes/no question through the shell's dialog. */
  ask(question: string): Promise<boolean>;
  openExternal(url: string): void;
  /** The clip's thumbnail address, once taken (observable). */
  thumbnail?(clip: ViewClip): string | null;
  /** A card showing the clip is on screen (its thumbnail is wanted); returns the call for when it leaves. */
  watchThumbnail?(clip: ViewClip): () => void;
}
