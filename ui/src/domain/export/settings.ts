// Export settings as they are remembered in the interface key-value store:
// key names and the text forms read back from it. Pure functions.
import { TIMELINE_FORMATS, type TimelineFormat } from '../timeline/timelineClip';
import type { ReelChoice } from './reel';

export type SaveMode = 'separate' | 'together' | 'reel' | 'single';
/** The modes a user chooses (and that are remembered). */
export type ChosenSaveMode = Exclude<SaveMode, 'single'>;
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
  /** The highlight reel's choices: {pick, count, minScore, order, captions, crossfade}. */
  reel: 'reel',
  /** The clip list's order: "time" or "score". */
  clipOrder: 'clipOrder',
} as const;

/** A stored cut mode; anything else reads as "copy". */
export function readCutMode(text: string | null): CutMode {
  return (CUT_MODES as readonly string[]).includes(text ?? '') ? (text as CutMode) : 'copy';
}

/** "together" or "reel" when stored so, otherwise the default "separate" ("single" is never stored). */
export function readSaveMode(text: string | null): ChosenSaveMode {
  return text === 'together' || text === 'reel' ? text : 'separate';
}

/** What the highlight reel shows and how. */
export interface ReelSettings extends ReelChoice {
  /** The trigger's title (and a streak's count) for the first seconds of each moment. */
  captions: boolean;
  /** A short crossfade of picture and sound between moments. */
  crossfade: boolean;
}

export const DEFAULT_REEL: ReelSettings = { pick: 'best', count: 10, minScore: 2, order: 'time', captions: true, crossfade: false };

/** The remembered reel settings (JSON); what does not read keeps its default. */
export function readReelSettings(text: string | null): ReelSettings {
  let stored: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(text ?? '{}');
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) stored = parsed as Record<string, unknown>;
  } catch {
    // Unreadable: the defaults.
  }
  const count = Number(stored.count);
  const minScore = Number(stored.minScore);
  return {
    pick: stored.pick === 'above' ? 'above' : 'best',
    count: Number.isInteger(count) && count >= 1 ? count : DEFAULT_REEL.count,
    minScore: Number.isFinite(minScore) && minScore >= 0 ? minScore : DEFAULT_REEL.minScore,
    order: stored.order === 'score' ? 'score' : 'time',
    captions: typeof stored.captions === 'boolean' ? stored.captions : DEFAULT_REEL.captions,
    crossfade: typeof stored.crossfade === 'boolean' ? stored.crossfade : DEFAULT_REEL.crossfade,
  };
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
