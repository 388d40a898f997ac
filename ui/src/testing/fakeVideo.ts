// A stand-in for the <video> element in unit tests: records what the player
// did and lets the test fire the element's events.
import type { VideoElementLike } from '../stores/inputs/player';

export class FakeVideo implements VideoElementLike {
  src = '';
  crossOrigin: string | null = null;
  muted = false;
  currentTime = 0;
  duration = NaN;
  videoWidth = 0;
  videoHeight = 0;
  paused = true;
  readonly #listeners = new Map<string, Set<() => void>>();

  play(): void {
    this.paused = false;
    this.fire('play');
  }
  pause(): void {
    this.paused = true;
    this.fire('pause');
  }
  removeAttribute(name: string): void {
    if (name === 'src') this.src = '';
  }
  addEventListener(type: string, listener: () => void): void {
    if (!this.#listeners.has(type)) this.#listeners.set(type, new Set());
    this.#listeners.get(type)!.add(listener);
  }
  removeEventListener(type: string, listener: () => void): void {
    this.#listeners.get(type)?.delete(listener);
  }
  fire(type: string): void {
    for (const listener of [...(this.#listeners.get(type) ?? [])]) listener();
  }
  /** Pretends the source loaded: metadata, first frame, ready to play. */
  load(meta?: { duration: number; videoWidth: number; videoHeight: number }): void {
    if (!meta) return;
    Object.assign(this, meta);
    this.fire('loadedmetadata');
    this.fire('loadeddata');
    this.fire('canplay');
  }
  /** Presents a frame at `time` (timeupdate stands in for per-frame callbacks). */
  present(time: number): void {
    this.currentTime = time;
    this.fire('timeupdate');
  }
}
