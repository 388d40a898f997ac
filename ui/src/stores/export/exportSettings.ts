// The export's settings: what the export panel and the command line set, most
// of it remembered in the interface key-value store (clips folder, mode,
// combining, cut, vertical clips and their window per configuration, the
// panel's timeline format, the highlight reel's choices, the clip list's
// order), and the folder actions. The run that uses them is
// the export store (exportStore.ts). Interface thread only.
import { action, computed, makeObservable, observable, runInAction } from 'mobx';
import type { Shell } from '../../shell/api';
import { log } from '../../support/log';
import { errorText } from '../../support/errors';
import { defaultOutputFilename, normaliseFolder, validateOutputFilename } from '../../domain/export/naming';
import { readCombineClips, readCombineWindow, readCutMode, readReelSettings, readSaveMode, readTimelineFormat, SETTING_KEYS, type ChosenSaveMode, type CutMode, type ReelSettings, type SaveMode } from '../../domain/export/settings';
import type { ClipOrder } from '../../domain/clips/order';
import type { TimelineFormat } from '../../domain/timeline/timelineClip';

export interface ExportSettingsOptions {
  /** Clock for the default output filename. */
  now?: () => Date;
  /** Id of the selected configuration: the vertical window's position is remembered per configuration. */
  configId?: () => string | null;
}

export class ExportSettings {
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

  /** The highlight reel's choices (remembered). */
  reel: ReelSettings = readReelSettings(null);
  /** The clip list's order (remembered). */
  clipOrder: ClipOrder = 'time';

  /** Editor timelines written next to the clips after each export (not remembered; batch mode sets them). */
  timelineFormats: TimelineFormat[] = [];
  /** The export panel's editor-timeline choice ("Export timeline"), remembered. */
  timelineFormat: TimelineFormat = 'edl';
  /** A timeline format was chosen before the remembered one was read: the choice stands. */
  #timelineFormatChosen = false;
  /** The shell's answer about the last typed clips folder; an export waits for it.
   *  Holds the folder when the user said no, so the export that waited says so. */
  protected folderAnswer: Promise<string | null> = Promise.resolve(null);

  constructor(
    protected readonly shell: Shell,
    private readonly settingsOptions: ExportSettingsOptions = {},
  ) {
    this.outputFilename = defaultOutputFilename(settingsOptions.now?.() ?? new Date());
    makeObservable<ExportSettings, 'persist'>(
      this,
      {
        clipsFolder: observable,
        saveMode: observable,
        combineClips: observable,
        combineWindow: observable,
        reEncode: observable,
        cutMode: observable,
        outputFilename: observable,
        vertical: observable,
        verticalInset: observable,
        verticalPositions: observable,
        timelineFormats: observable,
        timelineFormat: observable,
        reel: observable,
        clipOrder: observable,
        outputFilenameError: computed,
        verticalPosition: computed,
        effectiveCut: computed,
        setClipsFolder: action,
        setSaveMode: action,
        setCombineClips: action,
        setCombineWindow: action,
        setReEncode: action,
        setCutMode: action,
        setVertical: action,
        setVerticalInset: action,
        setVerticalPosition: action,
        setTimelineFormats: action,
        setTimelineFormat: action,
        setOutputFilename: action,
        setReel: action,
        setClipOrder: action,
        setReelCount: action,
        load: action,
        chooseFolder: action,
        viewFolder: action,
        persist: false,
      },
      { autoBind: true },
    );
  }

  /** Reads the remembered settings; the clips folder defaults to the user's videos folder. */
  async load(): Promise<void> {
    const [folder, mode, combine, window, cut, vertical, inset, positions, timeline, reel, order] = await Promise.all([
      this.shell.store.get(SETTING_KEYS.clipsFolder),
      this.shell.store.get(SETTING_KEYS.saveMode),
      this.shell.store.get(SETTING_KEYS.combineClips),
      this.shell.store.get(SETTING_KEYS.combineWindow),
      this.shell.store.get(SETTING_KEYS.cutMode),
      this.shell.store.get(SETTING_KEYS.vertical),
      this.shell.store.get(SETTING_KEYS.verticalInset),
      this.shell.store.get(SETTING_KEYS.verticalPositions),
      this.shell.store.get(SETTING_KEYS.timelineFormat),
      this.shell.store.get(SETTING_KEYS.reel),
      this.shell.store.get(SETTING_KEYS.clipOrder),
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
      if (!this.#timelineFormatChosen) this.timelineFormat = readTimelineFormat(timeline);
      this.reel = readReelSettings(reel);
      this.clipOrder = order === 'score' ? 'score' : 'time';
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
        log.error(`[export] cannot check the clips folder ${chosen}: ${errorText(error)}`);
        return null;
      },
    );
  }

  setSaveMode(mode: ChosenSaveMode): void {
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

  /** Changes and remembers some of the reel's choices (a count below 1 reads as 1, a negative score as 0). */
  setReel(change: Partial<ReelSettings>): void {
    this.reel = readReelSettings(JSON.stringify({ ...this.reel, ...change }));
    if (change.count !== undefined && !(change.count >= 1)) this.reel.count = 1;
    this.persist(SETTING_KEYS.reel, JSON.stringify(this.reel));
  }

  setClipOrder(order: ClipOrder): void {
    this.clipOrder = order;
    this.persist(SETTING_KEYS.clipOrder, order);
  }

  /** "--reel K": the export makes one reel of the K best moments. */
  setReelCount(count: number): void {
    this.setReel({ pick: 'best', count });
    this.setSaveMode('reel');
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
    const id = this.settingsOptions.configId?.() ?? '';
    return this.verticalPositions[id] ?? 0.5;
  }

  /** Moves the 9:16 window of the selected configuration (0 left .. 1 right). */
  setVerticalPosition(position: number): void {
    const id = this.settingsOptions.configId?.() ?? '';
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

  /** The export panel's timeline format: set and remembered. */
  setTimelineFormat(format: TimelineFormat): void {
    this.#timelineFormatChosen = true;
    this.timelineFormat = format;
    this.persist(SETTING_KEYS.timelineFormat, format);
  }

  /** "Choose folder": the shell's folder picker, starting at the current folder. */
  async chooseFolder(): Promise<void> {
    log.info('[export] choose folder');
    const folder = await this.shell.dialog.pickFolder({ title: 'Choose folder', defaultPath: this.clipsFolder });
    if (folder !== null) this.setClipsFolder(folder);
  }

  setOutputFilename(name: string): void {
    this.outputFilename = name;
  }

  /** Opens the clips folder in the file manager. */
  viewFolder(): void {
    void this.shell.open(this.clipsFolder);
  }

  protected persist(key: string, value: string): void {
    this.shell.store.set(key, value).catch((error) => log.error(`[export] cannot remember ${key}: ${errorText(error)}`));
  }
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
