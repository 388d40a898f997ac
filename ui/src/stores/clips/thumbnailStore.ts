// Clip-card thumbnails: the frame at a clip's trigger time, taken once with the
// bundled ffmpeg into <cache>/Quilldrake/thumbnails/ and shown from there
// (the window serves that folder, read-only, as "thumbnails/<name>.jpg").
//
// Only cards on screen ask (`watch` while mounted); the newest request goes
// first and at most two ffmpeg processes run at a time, so scrolling through
// thousands of clips never queues work for cards long gone. A file name stands
// for the video's path, size and modification time and the frame time, so an
// edited or replaced recording gets new thumbnails and an unchanged one reuses
// its files across runs. Interface thread only.
import { action, observable } from 'mobx';
import type { Shell } from '../../shell/api';
import { ProcessRunner } from '../media/ffmpegProcess';
import { thumbnailArgs } from '../../domain/media/ffmpegArgs';
import { log } from '../../support/log';

export interface ThumbnailClip {
  inputPath: string;
  triggerTime: number;
}

const MAX_RUNNING = 2;

type State = { url: string } | 'pending' | 'failed';

/** FNV-1a (64 bit) of the video's identity and the frame time, as hex. */
export function thumbnailName(path: string, size: number, mtimeMs: number, time: number): string {
  const text = `${path}\n${size}\n${mtimeMs}\n${time}`;
  let hash = 0xcbf29ce484222325n;
  const bytes = new TextEncoder().encode(text);
  for (const byte of bytes) {
    hash ^= BigInt(byte);
    hash = (hash * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return hash.toString(16).padStart(16, '0');
}

const keyOf = (clip: ThumbnailClip) => `${clip.triggerTime}\n${clip.inputPath}`;

export class ThumbnailStore {
  readonly #states = observable.map<string, State>({}, { deep: false });
  readonly #wanted = new Map<string, { count: number; clip: ThumbnailClip }>();
  #queue: string[] = [];
  #running = 0;
  #folder: Promise<string> | null = null;
  #held = false;
  readonly #runner: ProcessRunner;

  /** `baseUrl` is where the page finds the thumbnails folder's files. */
  constructor(
    private readonly shell: Shell,
    private readonly baseUrl = 'thumbnails/',
    runner?: ProcessRunner,
  ) {
    this.#runner = runner ?? new ProcessRunner(shell);
  }

  /** The thumbnail's address once it exists; null while missing or failed. Observable. */
  url(clip: ThumbnailClip): string | null {
    const state = this.#states.get(keyOf(clip));
    return typeof state === 'object' ? state.url : null;
  }

  /** A card showing `clip` is on screen; returns the call for when it leaves. */
  watch(clip: ThumbnailClip): () => void {
    const key = keyOf(clip);
    const wanted = this.#wanted.get(key);
    if (wanted) wanted.count++;
    else this.#wanted.set(key, { count: 1, clip: { inputPath: clip.inputPath, triggerTime: clip.triggerTime } });
    if (!this.#states.has(key) && !this.#queue.includes(key)) {
      this.#queue.push(key);
      queueMicrotask(() => this.#pump());
    }
    return () => {
      const entry = this.#wanted.get(key);
      if (entry && --entry.count === 0) this.#wanted.delete(key);
    };
  }

  /**
   * Holds new ffmpeg runs back (those running finish) while `held`, e.g. while
   * a job has the cores; requests made meanwhile run on release.
   */
  setHeld(held: boolean): void {
    this.#held = held;
    if (!held) this.#pump();
  }

  #pump(): void {
    while (!this.#held && this.#running < MAX_RUNNING && this.#queue.length > 0) {
      const key = this.#queue.pop()!; // the newest card on screen first
      const wanted = this.#wanted.get(key);
      if (!wanted || this.#states.has(key)) continue; // scrolled away: asked again when back
      this.#running++;
      this.#setState(key, 'pending');
      void this.#make(wanted.clip)
        .then(
          (url) => this.#setState(key, { url }),
          (error: unknown) => {
            log.warn(`[clips] no thumbnail of ${wanted.clip.inputPath} at ${wanted.clip.triggerTime}s: ${String((error as Error)?.message ?? error)}`);
            this.#setState(key, 'failed');
          },
        )
        .finally(() => {
          this.#running--;
          this.#pump();
        });
    }
  }

  async #make(clip: ThumbnailClip): Promise<string> {
    const folder = await this.#thumbnailFolder();
    const info = await this.shell.fs.stat(clip.inputPath);
    const name = `${thumbnailName(clip.inputPath, info.size, info.mtimeMs, clip.triggerTime)}.jpg`;
    const file = folder + name;
    if (!(await this.#hasImage(file))) {
      const outcome = await this.#runner.run(thumbnailArgs(clip.inputPath, clip.triggerTime, file), { logLines: false });
      // A time past the video's end writes an empty file (or none) and still ends with 0.
      if (outcome.code !== 0 || !(await this.#hasImage(file))) {
        await this.shell.fs.removeFile(file).catch(() => undefined);
        throw new Error(outcome.lastError ?? (outcome.code === 0 ? 'no frame at that time' : `ffmpeg ended with ${outcome.code ?? 'a signal'}`));
      }
    }
    return this.baseUrl + name;
  }

  async #hasImage(file: string): Promise<boolean> {
    if (!(await this.shell.fs.exists(file))) return false;
    return (await this.shell.fs.stat(file)).size > 0;
  }

  #thumbnailFolder(): Promise<string> {
    this.#folder ??= (async () => {
      const folder = (await this.shell.path.cacheDir()) + 'Quilldrake/thumbnails/';
      await this.shell.fs.createDir(folder);
      return folder;
    })();
    this.#folder.catch(() => (this.#folder = null));
    return this.#folder;
  }

  #setState = action((key: string, state: State) => {
    this.#states.set(key, state);
  });
}
