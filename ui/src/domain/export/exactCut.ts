// Planning exact cuts: which stretches of a clip are re-encoded and which are
// copied whole, from the source's keyframes. Pure functions.
import type { H264Parameters } from '../media/ffmpegArgs';
import { rateValue, x264Profile, type SourceInfo } from '../media/sourceInfo';

export type Piece = { kind: 'encode'; start: number; duration: number } | { kind: 'copy'; start: number; frames: number };

export type ExactPlan = { kind: 'pieces'; h264: H264Parameters; pieces: Piece[] } | { kind: 'reencode'; reason: string };

const PIXEL_FORMATS = new Set(['yuv420p', 'yuvj420p', 'yuv422p', 'yuvj422p', 'yuv444p', 'yuvj444p', 'yuv420p10le', 'yuv422p10le']);

/** Why an exact cut cannot reproduce this source's stream, or null when it can. */
export function exactCutObstacle(info: SourceInfo): string | null {
  const video = info.video;
  if (!video) return 'no video stream';
  if (video.codec !== 'h264') return `video codec ${video.codec || 'unknown'} (only H.264 can be joined)`;
  if (!x264Profile(video.profile)) return `H.264 profile "${video.profile}"`;
  if (!PIXEL_FORMATS.has(video.pixelFormat)) return `pixel format ${video.pixelFormat}`;
  if (!video.constantFrameRate) return 'variable frame rate';
  if (!video.progressive) return 'interlaced video';
  if (video.rotation !== 0) return `rotated video (${video.rotation}°)`;
  return null;
}

/** Splits [start, end] at the first keyframe at or after `start` and the last at
 *  or before `end`: the stretches outside are re-encoded, the whole keyframe
 *  intervals between are copied. `keyframes` are presentation times, ascending. */
export function planExactCut(info: SourceInfo, keyframes: readonly number[], start: number, end: number): ExactPlan {
  const obstacle = exactCutObstacle(info);
  if (obstacle) return { kind: 'reencode', reason: obstacle };
  const video = info.video!;
  const h264: H264Parameters = { profile: x264Profile(video.profile)!, level: video.level, pixelFormat: video.pixelFormat };
  const fps = rateValue(video.frameRate);
  const half = 0.5 / fps;
  const first = keyframes.find((k) => k >= start - half);
  const last = [...keyframes].reverse().find((k) => k <= end + half);
  if (first === undefined || last === undefined || first >= end - half || last <= first) {
    return { kind: 'pieces', h264, pieces: [{ kind: 'encode', start, duration: end - start }] };
  }
  const pieces: Piece[] = [];
  if (first - start > half) pieces.push({ kind: 'encode', start, duration: first - start });
  pieces.push({ kind: 'copy', start: first, frames: Math.round((last - first) * fps) });
  if (end - last > half) pieces.push({ kind: 'encode', start: last, duration: end - last });
  return { kind: 'pieces', h264, pieces };
}

/** Keyframe times from ffprobe's csv lines (a trailing comma is allowed). */
export function parseKeyframes(lines: readonly string[]): number[] {
  return lines
    .map((line) => Number.parseFloat(line.split(',')[0]))
    .filter((t) => Number.isFinite(t))
    .sort((a, b) => a - b);
}
