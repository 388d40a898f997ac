// How a detection becomes a clip: padded by its trigger's seconds, kept inside
// the video, merged into an overlapping clip of the same trigger and input.
// Pure; shared by the clips store and re-derivation from stored results.
import type { Clip } from './clip';

/** What made a clip: a trigger's id and its padding in seconds. */
export interface ClipSource {
  id: string;
  secondsBefore: number;
  secondsAfter: number;
}

/**
 * Adds the clip of a detection at `time` to `list`, or grows the first clip of
 * the same trigger and input that overlaps it. `duration` clamps the end when
 * it is known (above 0). Returns the clip added or grown, or null when an
 * existing clip already covered the detection.
 */
export function mergeClip(list: Clip[], time: number, trigger: ClipSource, inputPath: string, duration: number): { clip: Clip; added: boolean } | null {
  const start = Math.max(0, time - trigger.secondsBefore);
  let end = time + trigger.secondsAfter;
  // An unknown duration leaves the end unclamped rather than at 0.
  if (duration > 0 && Number.isFinite(duration)) end = Math.min(end, duration);
  const type = trigger.id;
  for (const clip of list) {
    if (clip.type !== type || clip.inputPath !== inputPath) continue;
    if ((clip.start <= start && clip.end >= start) || (clip.start >= start && clip.end <= end)) {
      const grownStart = Math.min(clip.start, start);
      const grownEnd = Math.max(clip.end, end);
      if (grownStart === clip.start && grownEnd === clip.end) return null;
      clip.start = grownStart;
      clip.end = grownEnd;
      return { clip, added: false };
    }
  }
  const clip: Clip = { start, end, type, triggerTime: time, inputPath };
  list.push(clip);
  return { clip, added: true };
}
