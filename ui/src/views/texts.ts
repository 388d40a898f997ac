// The texts the views compute from store state. Pure functions, so the rules
// can be read (and tested) in one place; components only place the results.

import type { ProcessingState } from '../stores/processing/controller';

export type { ProcessingState };
export type AppStep = 'add-videos' | 'find-clips' | 'save-clips' | null;

/** "clip", "clips": plural unless exactly one. */
export function plural(count: number, word: string): string {
  return count === 1 ? word : word + 's';
}

/** The status of one input row: "Pending", "Processing 45%, 2 clips", "Done, no clips". */
export function inputStatusText(progress: number | undefined, state: ProcessingState, clipCount: number): string {
  const p = progress ?? 0;
  let text: string;
  if (p === 0) text = 'Pending';
  else if (p === 100) text = 'Done';
  else if (state === 'started') text = 'Processing ' + Math.round(p) + '%';
  // Part-way outside a run: stopped (also after a restart, when the state is "ready" again).
  else text = 'Stopped ' + Math.round(p) + '%';
  if (clipCount > 0 || p === 100) text += ', ' + (clipCount === 0 ? 'no' : String(clipCount)) + ' ' + plural(clipCount, 'clip');
  return text;
}

/** The status bar text for the selected input (null when none is selected). */
export function statusBarText(
  selected: boolean,
  progress: number,
  state: ProcessingState,
  speed: number,
  clipCount: number,
): string {
  if (!selected) return 'No input selected';
  let text: string;
  if (progress === 0) text = 'Pending. ';
  else if (progress === 100) text = 'Done, ';
  else if (state === 'stopped') text = 'Stopped, ';
  else text = 'Processing @ ' + speed.toFixed(1) + 'x speed, ';
  if (progress !== 0 && progress !== 100) text += Math.round(progress) + '% done. ';
  if (progress !== 0) text += clipCount + ' ' + plural(clipCount, 'clip') + ' found.';
  return text;
}

/** The step whose big button is drawn filled. */
export function applicationStep(inputCount: number, state: ProcessingState): AppStep {
  if (inputCount === 0) return 'add-videos';
  if (state === 'ready') return 'find-clips';
  if (state === 'done') return 'save-clips';
  return null;
}

/** "Export clips", "Export 1 clip", "Export 12 clips". */
export function exportHeading(count: number): string {
  return 'Export ' + (count > 0 ? count + ' ' : '') + plural(count, 'clip');
}

/** "Done, 3 files saved!" followed by a party popper. */
export function exportDoneText(resultCount: number): string {
  return 'Done, ' + resultCount + ' ' + plural(resultCount, 'file') + ' saved! \u{1F389}';
}

/** Animation time of progress fills: one sample interval, at most a second. */
export function fillTransitionMs(samplesPerSecond: number): number {
  return Math.min(1000 / samplesPerSecond, 1000);
}

/** The last path component, split at both separators. */
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

/** HH:MM:SS of a time rounded to the nearest second; hours do not wrap. */
export function formatTimestamp(seconds: number): string {
  const total = Math.round(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return [h, m, s].map((n) => String(n).padStart(2, '0')).join(':');
}

/** Estimated wall-clock seconds left for the input being processed, or null
 *  while there is nothing to estimate from. */
export function secondsLeft(progress: number, duration: number, speed: number): number | null {
  if (!(progress > 0 && progress < 100 && duration > 0 && speed > 0)) return null;
  return ((100 - progress) / 100) * duration / speed;
}

/** "about 3 min left", "about 40 s left", "less than 5 s left". */
export function timeLeftText(seconds: number): string {
  if (seconds < 5) return 'less than 5 s left';
  if (seconds < 60) return 'about ' + Math.round(seconds / 5) * 5 + ' s left';
  if (seconds < 3600) return 'about ' + Math.round(seconds / 60) + ' min left';
  const h = Math.floor(seconds / 3600);
  return 'about ' + h + ' h ' + Math.round((seconds - h * 3600) / 60) + ' min left';
}
