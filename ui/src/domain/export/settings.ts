// Export settings as they are remembered in the interface key-value store:
// key names and the text forms read back from it. Pure functions.
import { TIMELINE_FORMATS, type TimelineFormat } from '../timeline/timelineClip';

export type SaveMode = 'separate' | 'together' | 'single';
export type CutMode = 'copy' | 'exact' | 'reencode';
export const CUT_MODES: readonly CutMode[] = ['copy', 'exact', 'reencode'];

export const SETTING_KEYS = {
  clipsFolder: 'clipsFolder',
  saveMode: 'saveMode',
  combineClips: 'combineClips',
  combineWindow: 'combineWindow',
  cutMode: 'cutMode',
  vertical: 'vertical',
  verticalInset: 'verticalInset',
  verticalPositions: 'verticalPositions',
  /** The export panel's editor-timeline choice (the batch command line's formats are not remembered). */
  timelineFormat: 'timelineFormat',
} as const;

/** A stored cut mode; anything else reads as "copy". */
export function readCutMode(text: string | null): CutMode {
  return (CUT_MODES as readonly string[]).includes(text ?? '') ? (text as CutMode) : 'copy';
}

/** "together" when stored so, otherwise the default "separate" ("single" is never stored). */
export function readSaveMode(text: string | null): 'separate' | 'together' {
  return text === 'together' ? 'together' : 'separate';
}

/** Any text other than "false" reads as on; nothing stored reads as on. */
export function readCombineClips(text: string | null): boolean {
  return text !== 'false';
}

/** A decimal number of seconds; negative, empty or unreadable text gives 0. */
export function readCombineWindow(text: string | number | null, fallback = 0): number {
  if (text === null) return fallback;
  const value = typeof text === 'number' ? text : Number.parseFloat(text);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

/** A stored editor-timeline format; anything else reads as the default "edl". */
export function readTimelineFormat(text: string | null): TimelineFormat {
  return (TIMELINE_FORMATS as readonly string[]).includes(text ?? '') ? (text as TimelineFormat) : 'edl';
}
