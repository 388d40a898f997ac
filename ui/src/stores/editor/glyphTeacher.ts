// Teaching a text trigger the glyphs of a pixel font: on the paused video the
// user types what the region shows; processing's own code takes the glyphs of
// the prepared region in the sample it reads at the player's time and pairs them
// with the characters typed. The trigger keeps them (a few per character) and
// processing then matches them instead of running OCR. Interface thread only.
import { makeAutoObservable, runInAction } from 'mobx';
import type { RootStore } from '../root/rootStore';
import { buildJobRequest, mergeGlyphs, OcrAI, type Trigger } from '../../domain';
import { errorText } from '../../support/errors';

export class GlyphTeacher {
  /** What the field holds: the text the region shows now. */
  text = '';
  busy = false;
  /** The outcome of the last teaching, shown under the field. */
  message: { error: boolean; text: string } | null = null;

  constructor(private readonly app: RootStore) {
    makeAutoObservable<GlyphTeacher, 'app'>(this, { app: false });
  }

  setText(text: string): void {
    this.text = text;
  }

  /** Another trigger opened: nothing typed or said carries over. */
  reset(): void {
    this.text = '';
    this.message = null;
  }

  /** The characters `trigger` has glyphs for, in order, once each. */
  known(trigger: Trigger | null): string[] {
    if (!trigger || !(trigger.ai instanceof OcrAI)) return [];
    return [...new Set(trigger.ai.taughtGlyphs.map((g) => g.char))].sort();
  }

  /** Takes the glyphs of the selected input's sample at the player's time for `trigger`. */
  async teach(trigger: Trigger): Promise<void> {
    const input = this.app.inputs.selected;
    const text = this.text.replace(/\s+/g, '');
    if (!(trigger.ai instanceof OcrAI) || !input || text === '' || this.busy) return;
    const { samplesPerSecond, fastDecode } = this.app.processing;
    this.busy = true;
    this.message = null;
    try {
      const request = buildJobRequest(input, [trigger], '', samplesPerSecond, false, fastDecode);
      if (request.triggers.length === 0) throw new Error('a disabled trigger is not read: enable it to teach it');
      const learned = await this.app.shell.learnGlyphs(request as unknown as Record<string, unknown>, this.app.player.currentTime, text);
      runInAction(() => {
        const ai = trigger.ai as OcrAI;
        ai.glyphs = mergeGlyphs(ai.taughtGlyphs, learned.glyphs);
        this.app.configs.setTriggers(this.app.configs.selectedTriggers);
        this.message = { error: false, text: `Taught ${learned.glyphs.length} glyphs ("${text}") from the sample at ${learned.timestamp.toFixed(1)} s.` };
        this.text = '';
      });
      await this.#save();
    } catch (error) {
      runInAction(() => (this.message = { error: true, text: errorText(error) }));
    } finally {
      runInAction(() => (this.busy = false));
    }
  }

  /** Drops every glyph of `trigger`: OCR reads its region again. */
  async forget(trigger: Trigger): Promise<void> {
    if (!(trigger.ai instanceof OcrAI)) return;
    delete trigger.ai.glyphs;
    this.app.configs.setTriggers(this.app.configs.selectedTriggers);
    this.message = null;
    await this.#save();
  }

  async #save(): Promise<void> {
    const config = this.app.configs.selectedConfig;
    if (config) await this.app.configs.saveConfig(config);
  }
}
