// The detections of one input with their weights, in time order, for the
// scores of clips: a clip's score is the sum of the weights of the detections
// from its start to its end. Pure state, no I/O.
import type { Clip } from './clip';

export class Detections {
  readonly times: number[] = [];
  readonly weights: number[] = [];

  /** Adds a detection; detections mostly arrive in time order, so this is an append. */
  add(time: number, weight: number): void {
    let at = this.times.length;
    while (at > 0 && this.times[at - 1]! > time) at--;
    this.times.splice(at, 0, time);
    this.weights.splice(at, 0, weight);
  }

  /** The sum of the weights of the detections from `start` to `end` (both included). */
  sumWithin(start: number, end: number): number {
    let sum = 0;
    for (let i = lowerBound(this.times, start); i < this.times.length && this.times[i]! <= end; i++) sum += this.weights[i]!;
    return sum;
  }

  /** Sets `clip.score` from the detections inside it. */
  score(clip: Clip): void {
    clip.score = this.sumWithin(clip.start, clip.end);
  }
}

function lowerBound(sorted: readonly number[], value: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid]! < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
