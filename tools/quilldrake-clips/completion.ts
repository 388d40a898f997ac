// When a file of a followed folder is complete: its size and modification time
// have not changed (nor a file event come for it) for the settle period, and no
// process holds it open for writing (writers.ts). A recorder that pauses with
// its file open is therefore waited for however long it pauses; one whose
// descriptors cannot be read (another user's) only for the settle period.
//
// Owned by one caller on the main thread: `changed` and `found` may come
// between the steps of a `check`, which notices them before it declares a file
// complete.
import { promises as fsp } from 'node:fs';
import { writersOf, type Writer } from './writers';

/** A file as it was seen: a change of any field is a change of the file. */
export interface FileMark {
  size: number;
  mtimeNs: bigint;
  dev: bigint;
  ino: bigint;
}

export function sameMark(a: FileMark, b: FileMark): boolean {
  return a.size === b.size && a.mtimeNs === b.mtimeNs && a.dev === b.dev && a.ino === b.ino;
}

export async function fileMark(path: string): Promise<FileMark | 'gone' | 'not a file'> {
  try {
    const info = await fsp.stat(path, { bigint: true });
    if (!info.isFile()) return 'not a file';
    return { size: Number(info.size), mtimeNs: info.mtimeNs, dev: info.dev, ino: info.ino };
  } catch {
    return 'gone';
  }
}

export interface CompletionReport {
  /** Files complete now, oldest first; they are no longer tracked. */
  complete: { path: string; mark: FileMark }[];
  /** Files still awaited (changing, or held open for writing). */
  waiting: { path: string; mark: FileMark }[];
  /** Files found held open for writing since the last check, with their writers. */
  held: Map<string, Writer[]>;
  /** Tracked files that are gone (removed or renamed away); no longer tracked. */
  gone: string[];
}

interface Entry {
  mark: FileMark | null;
  /** Clock time of the last change seen; null until first looked at (a found file). */
  changedAt: number | null;
  /** Writers seen at the last scan, null when none. */
  heldBy: Writer[] | null;
  lastScan: number;
}

export class CompletionTracker {
  private readonly entries = new Map<string, Entry>();

  /**
   * @param settleMs how long a file must stay unchanged
   * @param heldRescanMs how often a settled file held open is looked at again
   */
  constructor(
    private readonly settleMs: number,
    private readonly heldRescanMs: number,
    private readonly clock: () => number = () => performance.now(),
  ) {}

  /** A file event for `path`: its settle period starts again. */
  changed(path: string): void {
    const entry = this.entries.get(path);
    if (entry) entry.changedAt = this.clock();
    else this.entries.set(path, { mark: null, changedAt: this.clock(), heldBy: null, lastScan: -Infinity });
  }

  /** `path` was found in a listing: tracked from now on (unless it is); when
   *  last modified longer than the settle period ago, it counts as settled. */
  found(path: string): void {
    if (!this.entries.has(path)) this.entries.set(path, { mark: null, changedAt: null, heldBy: null, lastScan: -Infinity });
  }

  has(path: string): boolean {
    return this.entries.has(path);
  }

  get size(): number {
    return this.entries.size;
  }

  async check(): Promise<CompletionReport> {
    const report: CompletionReport = { complete: [], waiting: [], held: new Map(), gone: [] };
    const now = this.clock();
    const settled: { path: string; mark: FileMark; entry: Entry }[] = [];
    for (const [path, entry] of [...this.entries]) {
      const mark = await fileMark(path);
      if (typeof mark === 'string') {
        this.entries.delete(path);
        if (mark === 'gone') report.gone.push(path);
        continue;
      }
      if (entry.changedAt === null) entry.changedAt = Date.now() - Number(mark.mtimeNs / 1_000_000n) >= this.settleMs ? -Infinity : now;
      else if (entry.mark && !sameMark(entry.mark, mark)) {
        entry.changedAt = now;
        entry.heldBy = null;
      }
      entry.mark = mark;
      const scanDue = !entry.heldBy || now - entry.lastScan >= this.heldRescanMs;
      if (now - entry.changedAt >= this.settleMs && scanDue) settled.push({ path, mark, entry });
      else report.waiting.push({ path, mark });
    }
    // A file held at the last look is most likely held by the same process
    // still: only when none of them holds it are all processes looked at.
    const identity = ({ path, mark }: { path: string; mark: FileMark }) => ({ path, dev: mark.dev, ino: mark.ino });
    const stillHeld = settled.filter(({ entry }) => entry.heldBy);
    const writers = writersOf(stillHeld.map(identity), [...new Set(stillHeld.flatMap(({ entry }) => entry.heldBy!.map((w) => w.pid)))]);
    const unknown = settled.filter(({ path }) => !writers.has(path));
    for (const [path, holders] of writersOf(unknown.map(identity))) writers.set(path, holders);
    for (const { path, mark, entry } of settled) {
      entry.lastScan = now;
      const holders = writers.get(path);
      // A file event during the scan: not settled after all.
      const changedMeanwhile = this.entries.get(path) !== entry || entry.changedAt! > now;
      if (holders || changedMeanwhile) {
        if (holders && !entry.heldBy) report.held.set(path, holders);
        entry.heldBy = holders ?? entry.heldBy;
        report.waiting.push({ path, mark });
        continue;
      }
      this.entries.delete(path);
      report.complete.push({ path, mark });
    }
    report.complete.sort((a, b) => (a.mark.mtimeNs < b.mark.mtimeNs ? -1 : a.mark.mtimeNs > b.mark.mtimeNs ? 1 : 0));
    return report;
  }
}
