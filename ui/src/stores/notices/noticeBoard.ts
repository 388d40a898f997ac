// What went wrong that the user must know of but that did not stop the
// application: stored values that were set aside or dropped, files and
// settings that could not be written, configurations that were refused,
// trigger patterns that were not used. Each notice stays until dismissed; the
// same text again raises its count instead of adding a second one.
// Observable: the notice list redraws on `notices`. Interface thread only.
import { action, makeObservable, observable } from 'mobx';

export interface Notice {
  readonly id: number;
  readonly text: string;
  /** How often the same text was reported since it was first shown. */
  count: number;
}

export class NoticeBoard {
  notices: Notice[] = [];
  #nextId = 1;

  constructor() {
    makeObservable(this, { notices: observable, add: action, dismiss: action, dismissAll: action });
  }

  /** Shows `text` (one line, names what failed and what was kept). */
  add(text: string): void {
    const same = this.notices.find((n) => n.text === text);
    if (same) {
      same.count++;
      return;
    }
    this.notices.push({ id: this.#nextId++, text, count: 1 });
  }

  dismiss(id: number): void {
    this.notices = this.notices.filter((n) => n.id !== id);
  }

  dismissAll(): void {
    this.notices = [];
  }

  /** The texts shown, oldest first (tests and automation). */
  get texts(): string[] {
    return this.notices.map((n) => n.text);
  }
}

