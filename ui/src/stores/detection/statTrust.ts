// Which stat readings to trust before they count. A reading the OCR engine
// rates below the trigger's confidence floor is ignored at once and is nobody's
// neighbour. A reading that jumps away from both neighbours (the last kept
// reading and the next reading) by more than the trigger's amount, and does not
// lie between them, is a lone misread and is ignored. Only a reading that
// changes the value needs its next neighbour, so only such a reading is held
// until the next one comes or the input ends (`flush`); a reading equal to the
// last kept one, or the first of an input, is decided at once.
// Interface thread only; one instance per detector, emptied per input.
import type { StatTrustRules } from '../../domain';

export interface StatSample {
  value: number;
  timestamp: number;
  /** The OCR engine's confidence 0..1; null or absent when it gave none. */
  confidence?: number | null;
}

export type IgnoredReason = 'low-confidence' | 'lone-jump';

export interface StatVerdict {
  sample: StatSample;
  /** Absent: the reading counts. */
  ignored?: { reason: IgnoredReason; neighbours?: [number, number] };
}

interface TriggerState {
  lastKept: number | undefined;
  held: StatSample | null;
}

export class StatTrust {
  readonly #states = new Map<string, TriggerState>();

  reset(): void {
    this.#states.clear();
  }

  /** Judges `sample` of trigger `key`; returns what is decided now, in reading order (none, one or two verdicts). */
  take(key: string, rules: StatTrustRules, sample: StatSample): StatVerdict[] {
    if (rules.minConfidence > 0 && typeof sample.confidence === 'number' && sample.confidence < rules.minConfidence) {
      return [{ sample, ignored: { reason: 'low-confidence' } }];
    }
    let state = this.#states.get(key);
    if (!state) this.#states.set(key, (state = { lastKept: undefined, held: null }));
    const verdicts: StatVerdict[] = [];
    if (state.held) {
      verdicts.push(judgeHeld(state.held, state.lastKept, sample.value, rules));
      if (!verdicts[0]!.ignored) state.lastKept = state.held.value;
      state.held = null;
    }
    if (rules.ignoreLoneJumps && state.lastKept !== undefined && jumps(sample.value, state.lastKept, rules.jumpAmount)) {
      state.held = sample;
    } else {
      state.lastKept = sample.value;
      verdicts.push({ sample });
    }
    return verdicts;
  }

  /** The input ended: every held reading counts (it has no next neighbour). */
  flush(): Array<{ key: string; verdict: StatVerdict }> {
    const out: Array<{ key: string; verdict: StatVerdict }> = [];
    for (const [key, state] of this.#states) {
      if (state.held) out.push({ key, verdict: { sample: state.held } });
      state.held = null;
    }
    this.#states.clear();
    return out;
  }
}

/** Whether `value` is further than `amount` from `from` (false for a not-a-number reading). */
function jumps(value: number, from: number, amount: number): boolean {
  return Math.abs(value - from) > amount;
}

function judgeHeld(held: StatSample, previous: number | undefined, next: number, rules: StatTrustRules): StatVerdict {
  if (previous === undefined) return { sample: held };
  const between = held.value >= Math.min(previous, next) && held.value <= Math.max(previous, next);
  if (!between && jumps(held.value, previous, rules.jumpAmount) && jumps(held.value, next, rules.jumpAmount)) {
    return { sample: held, ignored: { reason: 'lone-jump', neighbours: [previous, next] } };
  }
  return { sample: held };
}
