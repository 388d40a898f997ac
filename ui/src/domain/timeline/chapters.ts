// chapters.txt: YouTube chapter lines for the clips played one after another
// (the stitched export): "00:00 <title>", then each clip's start in the whole.
import type { TimelineClip } from './timelineClip';

/** MM:SS below an hour, H:MM:SS from an hour on (whole seconds, rounded down). */
export function chapterTime(seconds: number): string {
  const whole = Math.floor(seconds + 1e-6);
  const h = Math.floor(whole / 3600);
  const mm = String(Math.floor(whole / 60) % 60).padStart(2, '0');
  const ss = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${mm}:${ss}` : `${mm}:${ss}`;
}

export function chapterList(clips: readonly TimelineClip[]): string {
  let at = 0;
  const lines = clips.map((clip) => {
    const line = `${chapterTime(at)} ${clip.title.replace(/\s+/g, ' ').trim() || clip.trigger}`;
    at += clip.end - clip.start;
    return line;
  });
  return lines.join('\n') + (lines.length ? '\n' : '');
}
