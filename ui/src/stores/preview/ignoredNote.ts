// Why a stat reading the preview shows does not count: the reading on screen
// rated below the trigger's confidence floor, or the reading processing took
// at this time and left out (kept beside the series). Pure.
import { StatTrackerParser, type Trigger } from '../../domain';
import type { IgnoredStatReading } from '../detection/detect';

const percent = (c: number) => `${Math.round(c * 100)} %`;

/**
 * The note for `trigger` at player time `time`: first the live reading's
 * confidence (0..1, null when the engine gave none), then the ignored reading
 * whose sample covers `time` (a sample at t stands for t ≤ time < t + 1/rate).
 */
export function ignoredNote(
  trigger: Trigger,
  liveConfidence: number | null | undefined,
  ignored: readonly IgnoredStatReading[] | undefined,
  time: number,
  samplesPerSecond: number,
): string | null {
  if (!(trigger.parser instanceof StatTrackerParser)) return null;
  const { minConfidence } = trigger.statTrust;
  if (minConfidence > 0 && typeof liveConfidence === 'number' && liveConfidence < minConfidence) {
    return `Ignored: the OCR engine rates this reading ${percent(liveConfidence)}, below ${percent(minConfidence)}.`;
  }
  const span = samplesPerSecond > 0 ? 1 / samplesPerSecond : 0;
  const here = ignored?.find((r) => r.time <= time + 1e-6 && time < r.time + span - 1e-6);
  if (!here) return null;
  if (here.reason === 'partial' && here.neighbours) {
    return `Processing ignored ${here.value} here: it holds only some of the digits of ${here.neighbours[0]}, as when something covers the number.`;
  }
  if (here.reason === 'lone-jump' && here.neighbours) {
    return `Processing ignored ${here.value} here: it jumps away from ${here.neighbours[0]} before it and ${here.neighbours[1]} after it.`;
  }
  const rated = here.confidence !== undefined ? ` rated ${percent(here.confidence)}` : ' rated low';
  return `Processing ignored ${here.value} here:${rated} by the OCR engine, below ${percent(minConfidence)}.`;
}
