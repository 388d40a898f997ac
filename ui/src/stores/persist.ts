// Writes one key of the interface key-value store from a store's current
// state. Changes made during one user-interface event are written once, after
// it (the next task); while a write is in flight further changes wait and are
// written together when it ends; a minimum interval can space the writes of a
// large value. A failed write is logged and shown as a notice; the state
// stays in memory. Single-threaded: the interface thread only.
import type { Shell } from '../shell/api';
import { log } from '../support/log';
import { NoticeBoard } from './notices/noticeBoard';
import { errorText } from '../support/errors';

export class StoreWriter {
  #pending = false;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #writing: Promise<void> | null = null;
  #lastWrite = -Infinity;

  /** `minIntervalMs` spaces writes of a large value that changes often (the trailing change is always written). */
  constructor(
    private readonly shell: Shell,
    private readonly key: string,
    private readonly serialize: () => string,
    private readonly tag: string,
    private readonly minIntervalMs = 0,
    private readonly notices: NoticeBoard = new NoticeBoard(),
  ) {}

  /** Marks the state changed; it is written after the current event. */
  schedule(): void {
    this.#pending = true;
    if (this.#timer === null && this.#writing === null) {
      const wait = Math.max(0, this.#lastWrite + this.minIntervalMs - Date.now());
      this.#timer = setTimeout(() => {
        this.#timer = null;
        void this.flush();
      }, wait);
    }
  }

  /** Writes any pending change now and resolves when everything is stored. */
  async flush(): Promise<void> {
    if (this.#timer !== null) {
      clearTimeout(this.#timer);
      this.#timer = null;
    }
    while (this.#writing || this.#pending) {
      if (this.#writing) {
        await this.#writing;
        continue;
      }
      this.#pending = false;
      this.#lastWrite = Date.now();
      this.#writing = this.shell.store
        .set(this.key, this.serialize())
        .catch((error: unknown) => {
          log.error(`${this.tag} Error saving "${this.key}":`, error);
          this.notices.add(`Changes to the stored ${this.key} could not be saved; they last until the window closes: ${errorText(error)}`);
        })
        .finally(() => (this.#writing = null));
    }
  }
}

/**
 * Reads a stored JSON list entry by entry: `read` gives the entry in its
 * loaded form, or null when it does not read. Throws when the text is not a
 * JSON list. Entries that do not read are dropped, logged under `tag` and
 * shown as one notice naming `what` (plural noun, "clips").
 */
export function readStoredList<T>(
  text: string,
  read: (entry: unknown) => T | null,
  report: { tag: string; what: string; notices: NoticeBoard },
): T[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error('the stored value is not a list');
  const list: T[] = [];
  const dropped: unknown[] = [];
  for (const entry of parsed) {
    const value = read(entry);
    if (value === null) dropped.push(entry);
    else list.push(value);
  }
  if (dropped.length > 0) {
    const shown = dropped.slice(0, 3).map((e) => JSON.stringify(e) ?? String(e)).join(', ');
    log.error(`${report.tag} Dropped ${dropped.length} stored ${report.what} that could not be read: ${shown}${dropped.length > 3 ? ', ...' : ''}`);
    report.notices.add(
      `${dropped.length} of ${parsed.length} stored ${report.what} could not be read and ${dropped.length === 1 ? 'was' : 'were'} dropped; the other ${list.length} loaded.`,
    );
  }
  return list;
}

/** Logs and shows a stored value that could not be read at all (nothing of it loaded). */
export function reportUnreadable(logLine: string, what: string, error: unknown, notices: NoticeBoard): void {
  log.error(logLine, error);
  notices.add(`The stored ${what} could not be read and were not loaded: ${errorText(error)}`);
}
