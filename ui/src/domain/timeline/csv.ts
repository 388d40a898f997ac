// timeline.csv: one row per exported clip, times in seconds.
import { formatNumber } from '../media/ffmpegArgs';
import type { TimelineClip } from './timelineClip';

/** RFC 4180 field: quoted when it holds a comma, quote or line break. */
function field(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export function timelineCsv(clips: readonly TimelineClip[]): string {
  const rows = clips.map((c) => [c.inputPath, c.trigger, formatNumber(c.start), formatNumber(c.end), formatNumber(c.triggerTime)].map(field).join(','));
  return ['input,trigger,start,end,triggerTime', ...rows].join('\r\n') + '\r\n';
}
