// Combining: clips of one input that lie within `window` seconds of each other
// become one clip. The store's clips are never changed; the result is new objects.
import type { Clip } from '../clips/clip';

/** Inputs in the order each first occurs in `clips`; within an input, clips by
 *  start (ties keep list order); a clip starting at most `window` seconds after
 *  the previous one's end extends it (the first keeps its type and trigger time). */
export function combineClips(clips: readonly Clip[], window: number): Clip[] {
  const byInput = new Map<string, Clip[]>();
  for (const clip of clips) if (!byInput.has(clip.inputPath)) byInput.set(clip.inputPath, []);
  // Array.prototype.sort is stable, so equal starts keep store order.
  const sorted = [...clips].sort((a, b) => a.start - b.start);
  for (const clip of sorted) {
    const list = byInput.get(clip.inputPath)!;
    const last = list[list.length - 1];
    if (last && last.end + window >= clip.start) last.end = Math.max(last.end, clip.end);
    else list.push({ ...clip });
  }
  return [...byInput.values()].flat();
}
