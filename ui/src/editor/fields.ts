// The trigger editor's fields as the panel holds them, and the rules that need
// no trigger: the frame size measured against, square crops, pattern errors.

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

/** The pattern's error as the ECMAScript engine reports it, or null. */
export function patternError(pattern: string): string | null {
  try {
    new RegExp(pattern, 'i');
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}
