// The order the clip list shows: by time (inputs as they first occur, then
// start) or by score (best first, then by time). Pure function.
import type { Clip } from './clip';

export type ClipOrder = 'time' | 'score';
export const CLIP_ORDERS: readonly ClipOrder[] = ['time', 'score'];

/** Store positions of `clips` in the order shown. */
export function clipOrder(clips: readonly Clip[], order: ClipOrder): number[] {
  const inputRank = new Map<string, number>();
  for (const clip of clips) if (!inputRank.has(clip.inputPath)) inputRank.set(clip.inputPath, inputRank.size);
  const byTime = (a: number, b: number) => inputRank.get(clips[a]!.inputPath)! - inputRank.get(clips[b]!.inputPath)! || clips[a]!.start - clips[b]!.start;
  const byScore = (a: number, b: number) => (clips[b]!.score ?? 0) - (clips[a]!.score ?? 0) || byTime(a, b);
  return clips.map((_, i) => i).sort(order === 'score' ? byScore : byTime);
}
