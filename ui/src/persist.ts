// Writes one key of the interface key-value store from a store's current
// state. Changes made during one user-interface event are written once, after
// it (the next task); while a write is in flight further changes wait and are
// written together when it ends; a minimum interval can space the writes of a
// large value. Single-threaded: the interface thread only.
import type { Shell } from './shell/api';
import { log } from './log';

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
        .catch((error: unknown) => log.error(`${this.tag} Error saving "${this.key}":`, error))
        .finally(() => (this.#writing = null));
    }
  }
}
