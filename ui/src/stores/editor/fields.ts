// The trigger editor's fields as the panel holds them, and the rules that need
// no trigger: the frame size measured against, square crops, pattern errors.

import type { TextLayout } from '../../domain';
import { compilePattern } from '../../domain/patterns';

export type ParserKind = 'regex' | 'stat-tracker';
export type ClipWhenChoice = 'stat-increases-by' | 'stat-equals' | 'never';

export interface EditorFields {
  title: string;
  id: string;
  enabled: boolean;
  debug: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  red: number;
  green: number;
  blue: number;
  threshold: number;
  parserType: ParserKind;
  pattern: string;
  clipWhen: string;
  clipValue: number;
  /** The trigger reads text (OCR): the hint fields apply. Loaded, never written. */
  readsText: boolean;
  /** Recognition hints of an OCR trigger: allowed characters (empty: any) and layout. */
  characters: string;
  layout: TextLayout;
  before: number;
  after: number;
}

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
    return error instanceof Error ? error.message : String(error);
  }
}

/** What a stat tracker reads unless told otherwise: digits on one line. */
export const STAT_HINTS = { characters: '0123456789', layout: 'line' } as const;
