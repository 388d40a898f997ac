// Which stat readings to trust before they count. A reading the OCR engine
// rates below the trigger's confidence floor is ignored at once and is nobody's
// neighbour. A reading that jumps away from the last kept reading by more than
// the trigger's amount is a lone misread when it agrees with neither of the
// two readings after it (agrees: lies between the last kept reading and that
// one, or is within the amount of it) — two, so that a misread right after a
// real change does not take the real reading down with it. Only a reading that
// jumps needs readings after it, so only such a reading (and what came after
// it) is held until two more came or the input ends (`flush`, judged on what
// there is; with nothing after it, it counts). A partial reading (its digits
// are some of the last kept value's, in order: 101 read as 11 while a sprite
// covers the 0) is held for the three readings after it and counts only when
// each of them confirms it: reads the same (a score reset to 0, a health bar
// from 100 to 10), or is no partial reading itself and lies nearer it than the
// kept value (the kept value was the misread); at the end of an input it is
// judged on what there is (with nothing after it, it counts).
// A reading equal to the last kept one, or the first of an input, is decided
// at once.
// Interface thread only; one instance per detector, emptied per input.
import type { StatTrustRules } from '../../domain';

export interface StatSample {
  value: number;
  timestamp: number;
  /** The OCR engine's confidence 0..1; null or absent when it gave none. */
  confidence?: number | null;
}

export type IgnoredReason = 'low-confidence' | 'lone-jump' | 'partial';

export interface StatVerdict {
  sample: StatSample;
  /** Absent: the reading counts. `neighbours`: the kept reading before it and the reading after it. */
  ignored?: { reason: IgnoredReason; neighbours?: [number, number] };
}

/** Readings after a jump that judge it. */
const LOOK_AHEAD = 2;
/** Equal readings after a partial reading that confirm it. */
const PARTIAL_CONFIRM = 3;

interface TriggerState {
  lastKept: number | undefined;
  /** A reading that jumps, then the readings after it, in order. */
  pending: StatSample[];
}

export class StatTrust {
  readonly #states = new Map<string, TriggerState>();

  reset(): void {
    this.#states.clear();
  }

  /** Judges `sample` of trigger `key`; returns what is decided now, in reading order. */
  take(key: string, rules: StatTrustRules, sample: StatSample): StatVerdict[] {
    if (rules.minConfidence > 0 && typeof sample.confidence === 'number' && sample.confidence < rules.minConfidence) {
      return [{ sample, ignored: { reason: 'low-confidence' } }];
    }
    let state = this.#states.get(key);
    if (!state) this.#states.set(key, (state = { lastKept: undefined, pending: [] }));
    state.pending.push(sample);
    return drain(state, rules, false);
  }

  /** The input ended: what is held is judged on the readings there are. */
  flush(rulesOf: (key: string) => StatTrustRules | undefined): Array<{ key: string; verdict: StatVerdict }> {
    const out: Array<{ key: string; verdict: StatVerdict }> = [];
    for (const [key, state] of this.#states) {
      const rules = rulesOf(key);
      if (rules) for (const verdict of drain(state, rules, true)) out.push({ key, verdict });
    }
    this.#states.clear();
    return out;
  }
}

/** Decides the pending readings that can be decided (all of them at the end of the input). */
function drain(state: TriggerState, rules: StatTrustRules, final: boolean): StatVerdict[] {
  const verdicts: StatVerdict[] = [];
  while (state.pending.length > 0) {
    const held = state.pending[0]!;
    const previous = state.lastKept;
    if (rules.ignorePartialReadings && previous !== undefined && isPartialOf(held.value, previous)) {
      const after = state.pending.slice(1, 1 + PARTIAL_CONFIRM);
      if (after.length < PARTIAL_CONFIRM && !final) break;
      state.pending.shift();
      if (after.every((next) => confirmsPartial(next.value, held.value, previous))) {
        state.lastKept = held.value;
        verdicts.push({ sample: held });
      } else {
        verdicts.push({ sample: held, ignored: { reason: 'partial', neighbours: [previous, after[0]?.value ?? previous] } });
      }
      continue;
    }
    if (!rules.ignoreLoneJumps || previous === undefined || !jumps(held.value, previous, rules.jumpAmount)) {
      state.pending.shift();
      state.lastKept = held.value;
      verdicts.push({ sample: held });
      continue;
    }
    const after = state.pending.slice(1, 1 + LOOK_AHEAD);
    if (after.length < LOOK_AHEAD && !final) break;
    state.pending.shift();
    const lone = after.length > 0 && after.every((next) => !agrees(held.value, previous, next.value, rules.jumpAmount));
    if (lone) {
      verdicts.push({ sample: held, ignored: { reason: 'lone-jump', neighbours: [previous, after[0]!.value] } });
    } else {
      state.lastKept = held.value;
      verdicts.push({ sample: held });
    }
  }
  return verdicts;
}

/** Whether the digits of `value` are fewer than those of `kept` and appear among them in order (both whole, not negative). */
export function isPartialOf(value: number, kept: number): boolean {
  if (!Number.isSafeInteger(value) || !Number.isSafeInteger(kept) || value < 0 || kept < 0) return false;
  const part = String(value);
  const whole = String(kept);
  if (part.length >= whole.length) return false;
  let at = 0;
  for (const digit of whole) if (digit === part[at]) at++;
  return at === part.length;
}

/** Whether a later reading `next` says the partial reading `value` was real: it reads the same, or it is
 *  itself no partial reading of `kept` and lies nearer `value` than `kept` (the kept value was the misread). */
function confirmsPartial(next: number, value: number, kept: number): boolean {
  return next === value || (!isPartialOf(next, kept) && Math.abs(next - value) < Math.abs(next - kept));
}

/** Whether `value` is further than `amount` from `from` (false for a not-a-number reading). */
function jumps(value: number, from: number, amount: number): boolean {
  return Math.abs(value - from) > amount;
}

/** Whether `value` goes along with a later reading `next`: between `previous` and it, or within `amount` of it. */
function agrees(value: number, previous: number, next: number, amount: number): boolean {
  return (value >= Math.min(previous, next) && value <= Math.max(previous, next)) || !jumps(value, next, amount);
}
