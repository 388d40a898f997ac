// The trigger editor's fields as the panel holds them, and the rules that need
// no trigger: the frame size measured against, square crops, pattern errors.

import type { TextLayout } from '../../domain';
import { compilePattern } from '../../domain/patterns';
import { errorText } from '../../support/errors';

export type ParserKind = 'regex' | 'stat-tracker';
export type ClipWhenChoice = 'stat-increases-by' | 'stat-equals' | 'never';
/** The recognizer choice: text (OCR), an image classifier, or a kind the editor
 *  does not edit (kept as it is). */
export type RecognizerKind = 'ocr' | 'tensorflow' | 'other';
/** The first filter's kind; "none": the trigger has no filter. */
export type FilterKind = 'threshold' | 'adaptive-threshold' | 'none';
export type AdaptiveText = 'lighter' | 'darker';
export type AdaptiveMethod = 'sauvola' | 'otsu';

export interface EditorFields {
  title: string;
  id: string;
  enabled: boolean;
  debug: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  filterKind: FilterKind;
  red: number;
  green: number;
  blue: number;
  threshold: number;
  /** The adaptive (brightness/contrast) filter's settings. */
  adaptiveText: AdaptiveText;
  adaptiveMethod: AdaptiveMethod;
  windowPercent: number;
  k: number;
  parserType: ParserKind;
  pattern: string;
  clipWhen: string;
  clipValue: number;
  recognizer: RecognizerKind;
  /** The image classifier's saved-model folder. */
  modelDir: string;
  /** The trigger reads text (OCR): the hint fields apply. Follows `recognizer`. */
  readsText: boolean;
  /** Recognition hints of an OCR trigger: allowed characters (empty: any) and layout. */
  characters: string;
  layout: TextLayout;
  before: number;
  after: number;
  /** Stat-tracker trust: equal readings that confirm a value, lone jumps
   *  ignored beyond an amount, partial readings ignored, and the lowest OCR
   *  confidence in percent (0: off). */
  matchesRequired: number;
  ignoreLoneJumps: boolean;
  jumpAmount: number;
  ignorePartialReadings: boolean;
  minConfidencePercent: number;
  /** Clips only for streaks of `streakCount` results within `streakWithin` seconds. */
  streak: boolean;
  streakCount: number;
  streakWithin: number;
  /** What each result adds to a clip's score. */
  weight: number;
}

/** The streak fields' values when a trigger has no streak condition (a double within 5 s). */
export const DEFAULT_STREAK = { count: 2, within: 5 } as const;

/** The frame size the editor measures against: the player's, else full HD. */
export function frameSize(videoWidth: number, videoHeight: number): { W: number; H: number } {
  return videoWidth > 0 && videoHeight > 0 ? { W: videoWidth, H: videoHeight } : { W: 1920, H: 1080 };
}

/** Height in percent that makes a crop of `width` percent square in pixels. */
export function squareHeight(width: number, W: number, H: number): number {
  return width * (W / H);
}

/** The pattern's error as the ECMAScript engine reports it, or why it is refused (its matching could take unbounded time), or null. */
export function patternError(pattern: string): string | null {
  try {
    compilePattern(pattern, true);
    return null;
  } catch (error) {
    return errorText(error);
  }
}

/** What a stat tracker reads unless told otherwise: digits on one line. */
export const STAT_HINTS = { characters: '0123456789', layout: 'line' } as const;

/** A stat tracker's pattern and condition unless told otherwise: a whole number, clipping when it goes up. */
export const STAT_DEFAULTS = { pattern: '\\d+', clipWhen: 'stat-increases-by', clipValue: 1 } as const;

/** Patterns that say nothing the user chose: empty, or the new trigger's "TEXT". */
export const PLACEHOLDER_PATTERNS: ReadonlySet<string> = new Set(['', 'TEXT']);
