// The trigger editor over the configuration store: fields loaded from the
// edited trigger (again whenever the trigger list is published or the frame
// size changes), every change written back and published, a save when a field
// is left, the colour picker with its undo, the dialogs and the configuration
// actions. Interface thread only.
import { makeAutoObservable, reaction } from 'mobx';
import type { RootStore } from '../root/rootStore';
import { triggerToJson, type Trigger } from '../../domain';
import type { EditorModel } from '../../views/model';
import { ColourPicker, type Rgb } from './colourPicker';
import { frameSize, patternError, squareHeight, STAT_HINTS, type EditorFields } from './fields';
import { applyFields, loadFields } from './triggerFields';
import type { PreviewLoop } from '../preview/previewLoop';
import { log } from '../../support/log';

export class EditorStore implements EditorModel {
  fields: EditorFields | null = null;
  square = false;
  undoColour: Rgb | null = null;
  dialog: EditorModel['dialog'] = null;
  readonly picker: ColourPicker;
  #loadedFor: Trigger | null = null;

  constructor(
    private readonly app: RootStore,
    private readonly preview: PreviewLoop,
  ) {
    this.picker = new ColourPicker((c) => this.applyColour(c, true));
    makeAutoObservable<EditorStore, 'app' | 'preview'>(this, { app: false, preview: false, picker: false });
    reaction(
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
  get overlays() {
    return this.preview.overlays;
  }

  change(change: Partial<EditorFields>): void {
    const trigger = this.trigger;
    if (!trigger || !this.fields) return;
    const next = { ...this.fields, ...change };
    // A trigger turned into a stat tracker reads digits on one line unless it was told otherwise.
    const becomesStat = change.parserType === 'stat-tracker' && this.fields.parserType !== 'stat-tracker';
    if (becomesStat && next.readsText && next.characters === '' && next.layout === 'auto') Object.assign(next, STAT_HINTS);
    if (this.square && change.width !== undefined) {
      const { W, H } = this.#frame();
      next.height = squareHeight(next.width, W, H);
    }
    this.fields = next;
    this.#write(next);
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

  exportTrigger(): void {
    const t = this.trigger;
    if (t) this.dialog = { kind: 'json', id: t.id, json: triggerToJson(t) };
  }

  exportAll(): void {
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
