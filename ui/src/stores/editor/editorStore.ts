// The trigger editor over the configuration store: fields loaded from the
// edited trigger (again whenever the trigger list is published or the frame
// size changes), every change written back and published, a save when a field
// is left, the colour picker with its undo, the dialogs and the configuration
// actions. Interface thread only.
import { makeAutoObservable, reaction, type IReactionDisposer } from 'mobx';
import type { RootStore } from '../root/rootStore';
import { pixelRegionPercent, processingBounds, triggerToJson, type Trigger } from '../../domain';
import type { PixelRect } from '../../domain/regionDrag';
import { ColourPicker, type Rgb } from './colourPicker';
import { GlyphTeacher } from './glyphTeacher';
import { frameSize, patternError, PLACEHOLDER_PATTERNS, squareHeight, STAT_DEFAULTS, STAT_HINTS, type EditorFields } from './fields';
import { adaptiveFilterKnown, applyFields, loadFields } from './triggerFields';
import type { PreviewLoop } from '../preview/previewLoop';
import { log } from '../../support/log';

/** The dialog on screen, if any. */
export type EditorDialog = { kind: 'json'; id: string; json: unknown } | { kind: 'new-config'; existingIds: readonly string[] } | null;

export class EditorStore {
  fields: EditorFields | null = null;
  square = false;
  undoColour: Rgb | null = null;
  dialog: EditorDialog = null;
  readonly picker: ColourPicker;
  readonly glyphs: GlyphTeacher;
  #loadedFor: Trigger | null = null;
  /** What the last switch to a stat tracker offered, and the values it replaced. */
  #offered: { before: Partial<EditorFields>; after: Partial<EditorFields> } | null = null;

  constructor(
    private readonly app: RootStore,
    private readonly preview: PreviewLoop,
  ) {
    this.picker = new ColourPicker((c) => this.applyColour(c, true));
    this.glyphs = new GlyphTeacher(app);
    makeAutoObservable<EditorStore, 'app' | 'preview'>(this, { app: false, preview: false, picker: false, glyphs: false, follow: false });
  }

  /** Reloads the fields whenever the edited trigger, the trigger list or the
   *  frame size changes (and now); returns the disposer (the root store holds it). */
  follow(): IReactionDisposer {
    return reaction(
      () => [this.trigger, this.app.configs.revision, this.app.player.videoWidth, this.app.player.videoHeight] as const,
      () => this.load(),
      { fireImmediately: true },
    );
  }

  get trigger(): Trigger | null {
    return this.app.configs.editedTrigger;
  }

  #frame() {
    return frameSize(this.app.player.videoWidth, this.app.player.videoHeight);
  }

  load(): void {
    const trigger = this.trigger;
    const before = this.#loadedFor;
    // The same trigger, or a fresh copy put in its place (`rebuildTrigger`); ids may repeat, so never by id alone.
    const sameTrigger = trigger === before || (before !== null && trigger?.id === before.id && !this.app.configs.selectedTriggers.includes(before));
    if (trigger !== before) {
      this.#loadedFor = trigger;
      this.square = false;
      this.undoColour = null;
      this.#offered = null;
      this.glyphs.reset();
      if (trigger) this.preview.start();
    }
    if (!trigger) {
      this.fields = null;
      return;
    }
    const { W, H } = this.#frame();
    const previous = this.fields;
    try {
      const loaded = loadFields(trigger, W, H);
      // A pattern that does not compile stays as typed (the trigger keeps its last good one).
      if (sameTrigger && previous && patternError(previous.pattern)) loaded.pattern = previous.pattern;
      this.fields = loaded;
    } catch (error) {
      log.error('[triggers] Could not load the trigger into the editor:', error);
    }
  }

  get linkedTo() {
    return this.trigger?.linkedTo;
  }
  get patternError() {
    return this.fields ? patternError(this.fields.pattern) : null;
  }
  get pickerDisabled() {
    return !this.app.player.element;
  }
  get picking() {
    return this.picker.picking;
  }
  get canUndo() {
    return this.undoColour !== null;
  }
  get hasSelectedConfig() {
    return this.app.configs.selectedConfig !== null;
  }
  /** The region box over the player: the edited region in the pixels processing reads, or null (a linked trigger, no video).
   *  While the colour picker is on the box only shows: a click on the video picks, it never draws. */
  get region(): { frameWidth: number; frameHeight: number; rect: PixelRect; drawable: boolean; interactive: boolean; square: boolean } | null {
    const f = this.fields;
    const { videoWidth: W, videoHeight: H, paused } = this.app.player;
    if (!f || this.linkedTo !== undefined || !(W > 0 && H > 0)) return null;
    const b = processingBounds({ left: f.x, top: f.y, width: f.width, height: f.height }, W, H);
    return { frameWidth: W, frameHeight: H, rect: { x: b.x1, y: b.y1, width: b.x2 - b.x1, height: b.y2 - b.y1 }, drawable: paused && !this.picking, interactive: !this.picking, square: this.square };
  }

  /** A selected, paused video: its sample at the player's time can teach glyphs. */
  get canTeachGlyphs(): boolean {
    return this.app.inputs.selected !== null && this.app.player.paused && this.app.player.videoWidth > 0;
  }

  teachGlyphs(): Promise<void> {
    return this.trigger ? this.glyphs.teach(this.trigger) : Promise.resolve();
  }

  forgetGlyphs(): Promise<void> {
    return this.trigger ? this.glyphs.forget(this.trigger) : Promise.resolve();
  }

  get adaptiveFilter(): boolean {
    return adaptiveFilterKnown();
  }
  get overlays() {
    return this.preview.overlays;
  }

  change(change: Partial<EditorFields>): void {
    const trigger = this.trigger;
    if (!trigger || !this.fields) return;
    const next = { ...this.fields, ...change };
    if (change.parserType !== undefined && change.parserType !== this.fields.parserType) this.#switchParser(next);
    if (change.recognizer !== undefined) next.readsText = next.recognizer === 'ocr';
    if (this.square && change.width !== undefined) {
      const { W, H } = this.#frame();
      next.height = squareHeight(next.width, W, H);
    }
    this.fields = next;
    this.#write(next);
  }

  /**
   * The parser kind changed in `next`. Becoming a stat tracker, it reads a
   * whole number that clips when it goes up, on one line of digits, unless the
   * user chose otherwise (a pattern of their own, a condition other than
   * "never", hints). Turning back, what was offered is taken back if untouched.
   */
  #switchParser(next: EditorFields): void {
    if (next.parserType === 'stat-tracker') {
      const offered: Partial<EditorFields> = {};
      if (PLACEHOLDER_PATTERNS.has(next.pattern)) offered.pattern = STAT_DEFAULTS.pattern;
      if (next.clipWhen === 'never') Object.assign(offered, { clipWhen: STAT_DEFAULTS.clipWhen, clipValue: STAT_DEFAULTS.clipValue });
      if (next.readsText && next.characters === '' && next.layout === 'auto') Object.assign(offered, STAT_HINTS);
      this.#offered = { before: pick(next, offered), after: offered };
      Object.assign(next, offered);
    } else if (this.#offered) {
      for (const [key, value] of Object.entries(this.#offered.after) as Array<[keyof EditorFields, unknown]>) {
        if (next[key] === value) Object.assign(next, { [key]: this.#offered.before[key] });
      }
      this.#offered = null;
    }
  }

  /** The model folder of an image classifier, chosen in the shell's folder dialog. */
  async chooseModelFolder(): Promise<void> {
    const folder = await this.app.shell.dialog.pickFolder({ title: 'Choose the saved-model folder', defaultPath: this.fields?.modelDir || undefined });
    if (folder === null || !this.fields) return;
    this.change({ modelDir: folder });
    this.commit();
  }

  /** A region dragged on the video, in whole source pixels: the crop fields follow; `done` saves. */
  setRegion(pixels: { x: number; y: number; width: number; height: number }, done: boolean): void {
    const { W, H } = this.#frame();
    const region = pixelRegionPercent(pixels, W, H);
    this.change({ x: region.left, y: region.top, width: region.width, height: region.height });
    if (done) this.commit();
  }

  #write(fields: EditorFields): void {
    const trigger = this.trigger;
    if (!trigger) return;
    const good = patternError(fields.pattern) === null;
    applyFields(trigger, good ? fields : { ...fields, pattern: String((trigger.parser as { regex?: unknown }).regex ?? '') });
    this.app.configs.setTriggers(this.app.configs.selectedTriggers);
  }

  /** A field was left: save, unless the pattern does not compile. */
  commit(): void {
    const config = this.app.configs.selectedConfig;
    if (!config || this.patternError) return;
    void this.app.configs.saveConfig(config);
  }

  setSquare(on: boolean): void {
    this.square = on;
    if (on && this.fields) this.change({ width: this.fields.width });
  }

  pick(button: HTMLButtonElement): void {
    const video = this.app.player.element as HTMLVideoElement | null;
    if (!video) return;
    if (!this.picker.picking) this.undoColour = null;
    this.picker.toggle(video, button);
  }

  /** Applies a colour to the fields and the first filter, saves; `offerUndo` keeps the previous one. */
  applyColour(colour: Rgb, offerUndo: boolean): void {
    const f = this.fields;
    if (!f) return;
    this.undoColour = offerUndo ? { r: f.red, g: f.green, b: f.blue } : null;
    this.change({ red: colour.r, green: colour.g, blue: colour.b });
    this.commit();
  }

  undo(): void {
    if (this.undoColour) this.applyColour(this.undoColour, false);
  }

  openTrigger(id: string): void {
    const trigger = this.app.configs.selectedTriggers.find((t) => t.id === id);
    if (trigger) this.app.configs.openInEditor(trigger);
  }

  /** The JSON dialog of the edited trigger (its written form, to copy). */
  showTriggerJson(): void {
    const t = this.trigger;
    if (t) this.dialog = { kind: 'json', id: t.id, json: triggerToJson(t) };
  }

  /** The JSON dialog of the selected configuration with every trigger. */
  showConfigJson(): void {
    const c = this.app.configs.selectedConfig;
    if (c) this.dialog = { kind: 'json', id: c.id, json: { id: c.id, title: c.title, triggers: c.triggers.map(triggerToJson) } };
  }

  duplicate(): void {
    const t = this.trigger;
    const c = this.app.configs.selectedConfig;
    if (t && c) this.app.configs.duplicateTrigger(t, c);
  }

  remove(): void {
    const t = this.trigger;
    const c = this.app.configs.selectedConfig;
    if (!t || !c) return;
    void this.app.shell.dialog.ask(`Are you sure you want to delete trigger '${t.id}'?`).then((yes) => {
      if (yes) this.app.configs.deleteTrigger(t, c);
    });
  }

  close(): void {
    this.picker.stop();
    this.app.configs.openInEditor(null);
  }

  newConfig(): void {
    this.dialog = { kind: 'new-config', existingIds: this.app.configs.configs.map((c) => c.id) };
  }

  createConfig(id: string, name: string): void {
    this.app.configs.addConfig({ id, title: name, triggers: [] });
    this.dialog = null;
  }

  closeDialog(): void {
    this.dialog = null;
  }

  openConfigFolder(): void {
    void this.app.configs.openConfigFolder();
  }

  deleteConfig(): void {
    void this.app.configs.deleteConfig(this.app.configs.selectedConfig);
  }

  addTrigger(): void {
    this.app.configs.addTrigger();
  }
}

/** The values of `fields` under the keys of `keys`. */
function pick(fields: EditorFields, keys: Partial<EditorFields>): Partial<EditorFields> {
  const out: Partial<EditorFields> = {};
  for (const key of Object.keys(keys) as Array<keyof EditorFields>) Object.assign(out, { [key]: fields[key] });
  return out;
}
