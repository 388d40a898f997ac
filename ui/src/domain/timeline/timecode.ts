// SMPTE timecode: frames of a source's frame rate written as HH:MM:SS:FF, with
// drop-frame counting (HH:MM:SS;FF) at 29.97 and 59.94 fps. Pure functions.
import type { Rational } from '../media/sourceInfo';

/** Whether the rate is one of the NTSC rates that count in drop-frame timecode. */
export function isDropFrame(rate: Rational): boolean {
  return rate.den === 1001 && (rate.num === 30000 || rate.num === 60000);
}

/** Frames per second as timecode counts them (30 for 29.97). */
export function nominalFps(rate: Rational): number {
  return Math.round(rate.num / rate.den);
}

/** The frame shown at `seconds` (nearest). */
export function secondsToFrames(seconds: number, rate: Rational): number {
  return Math.round((seconds * rate.num) / rate.den);
}

export function framesToSeconds(frames: number, rate: Rational): number {
  return (frames * rate.den) / rate.num;
}

const two = (n: number) => String(n).padStart(2, '0');

/** Timecode of frame number `frames` (from 0). Drop-frame skips the labels
 *  :00 and :01 (:00 to :03 at 59.94) of every minute not divisible by ten. */
export function framesToTimecode(frames: number, rate: Rational): string {
  const fps = nominalFps(rate);
  let label = Math.max(0, Math.round(frames));
  const drop = isDropFrame(rate);
  if (drop) {
    const dropped = fps === 60 ? 4 : 2;
    const perMinute = fps * 60 - dropped;
    const perTenMinutes = fps * 600 - dropped * 9;
    const tens = Math.floor(label / perTenMinutes);
    const rest = label % perTenMinutes;
    label += dropped * 9 * tens + (rest > dropped ? dropped * Math.floor((rest - dropped) / perMinute) : 0);
  }
  const ff = label % fps;
  const totalSeconds = Math.floor(label / fps);
  return `${two(Math.floor(totalSeconds / 3600))}:${two(Math.floor(totalSeconds / 60) % 60)}:${two(totalSeconds % 60)}${drop ? ';' : ':'}${two(ff)}`;
}

/** Frame number of a timecode ("01:00:00;00" or "00:00:10:12"); null when unreadable. */
export function timecodeToFrames(text: string, rate: Rational): number | null {
  const match = /^(\d{1,2}):(\d{2}):(\d{2})[:;.,](\d{2})$/.exec(text.trim());
  if (!match) return null;
  const [h, m, s, f] = match.slice(1).map(Number);
  const fps = nominalFps(rate);
  let frames = ((h * 60 + m) * 60 + s) * fps + f;
  if (isDropFrame(rate)) {
    const dropped = fps === 60 ? 4 : 2;
    const minutes = h * 60 + m;
    frames -= dropped * (minutes - Math.floor(minutes / 10));
  }
  return frames;
}
