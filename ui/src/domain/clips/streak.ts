// Streaks: at least `count` detections of one trigger on one input within
// `within` seconds. Every run of detections in which each `count`
// consecutive ones fit in `within` seconds is one streak; the runs of two
// overlapping windows are one streak. Detections arrive in time order (per
// trigger and input, as the backend reports them). Pure state, no I/O.
import type { ClipSource } from './mergeClip';
import type { Clip } from './clip';

export interface StreakCondition {
  /** Detections needed; 2 or more. */
  count: number;
  /** Seconds the `count` detections must fit in. */
  within: number;
}

/** One streak as it grows: its first and last detection and how many it holds. */
export interface Streak {
  first: number;
  last: number;
  count: number;
}

/** The streak condition stored on a trigger, or null when there is none or it does not read. */
export function readStreakCondition(value: unknown): StreakCondition | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const { count, within } = value as Record<string, unknown>;
  if (typeof count !== 'number' || !Number.isInteger(count) || count < 2) return null;
  if (typeof within !== 'number' || !Number.isFinite(within) || within <= 0) return null;
  return { count, within };
}

/** The detections of one trigger on one input, judged for streaks. */
export class StreakTracker {
  /** Times and running numbers of the detections of the last `within` seconds. */
  readonly #recent: { time: number; n: number }[] = [];
  #n = 0;
  #streak: Streak | null = null;
  #lastN = -1;

  constructor(private readonly condition: StreakCondition) {}

  /** Takes the detection at `time`; returns the streak it started or grew, or null. */
  add(time: number): Streak | null {
    const n = this.#n++;
    const recent = this.#recent;
    recent.push({ time, n });
    while (recent.length > 0 && recent[0]!.time < time - this.condition.within) recent.shift();
    if (recent.length < this.condition.count) return null;
    const first = recent[recent.length - this.condition.count]!;
    const streak = this.#streak;
    if (streak && first.n <= this.#lastN) {
      // The window shares a detection with the streak: every detection since its last belongs to it.
      streak.count += n - this.#lastN;
      streak.last = time;
    } else {
      this.#streak = { first: first.time, last: time, count: this.condition.count };
    }
    this.#lastN = n;
    return this.#streak;
  }
}

/** The clip of a streak: the trigger's padding around its first and last
 *  detection, kept inside the video when its `duration` is known (above 0). */
export function streakSpan(streak: Streak, trigger: ClipSource, duration: number): Pick<Clip, 'start' | 'end'> {
  const start = Math.max(0, streak.first - trigger.secondsBefore);
  let end = streak.last + trigger.secondsAfter;
  if (duration > 0 && Number.isFinite(duration)) end = Math.min(end, duration);
  return { start, end };
}

/** Makes or grows the clip of `streak` in `list`; `clipOf` remembers each streak's clip. */
export function placeStreakClip(
  list: Clip[],
  clipOf: WeakMap<Streak, Clip>,
  streak: Streak,
  trigger: ClipSource,
  inputPath: string,
  duration: number,
): { clip: Clip; added: boolean } {
  const span = streakSpan(streak, trigger, duration);
  const known = clipOf.get(streak);
  if (known) {
    known.start = Math.min(known.start, span.start);
    known.end = Math.max(known.end, span.end);
    known.streak = streak.count;
    return { clip: known, added: false };
  }
  const clip: Clip = { ...span, type: trigger.id, triggerTime: streak.first, inputPath, streak: streak.count };
  clipOf.set(streak, clip);
  list.push(clip);
  return { clip, added: true };
}
