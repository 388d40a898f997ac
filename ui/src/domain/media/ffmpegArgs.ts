// Every ffmpeg and ffprobe argument list the interface runs is built here (the
// export, the probes, the clip thumbnails); stores and views never assemble
// command lines. Pure functions, no I/O.
import type { Clip } from '../clips/clip';

/** Shortest round-trip decimal text of a number, whole numbers without a
 *  fraction and never in exponent form (ffmpeg's time parser rejects "1e-7"). */
export function formatNumber(value: number): string {
  if (!Number.isFinite(value)) throw new Error(`not a finite number: ${value}`);
  const text = String(value);
  if (!/e/i.test(text)) return text;
  // Exponent forms: very small or very large magnitudes. Fixed notation with
  // enough digits, trailing zeros trimmed.
  const fixed = value.toFixed(20).replace(/\.?0+$/, '');
  return fixed === '-0' ? '0' : fixed;
}

/** Cuts one clip out of `input` into `output`: stream copy, or re-encoded at
 *  constant quality 18 when `reEncode` is set. `-n` never overwrites. */
export function cutArgs(input: string, output: string, clip: Pick<Clip, 'start' | 'end'>, reEncode: boolean): string[] {
  return [
    '-hwaccel', 'auto',
    '-ss', formatNumber(clip.start),
    '-i', input,
    '-t', formatNumber(clip.end - clip.start),
    ...(reEncode ? ['-crf', '18'] : ['-c', 'copy']),
    '-avoid_negative_ts', '1',
    '-map', '0',
    '-ignore_unknown',
    '-sn',
    '-dn',
    '-n',
    output,
  ];
}

/** Joins the parts named in the concat list `listFile` into `output` by stream copy. */
export function stitchArgs(listFile: string, output: string): string[] {
  return [
    '-hwaccel', 'auto',
    '-safe', '0',
    '-f', 'concat',
    '-i', listFile,
    '-c', 'copy',
    '-map', '0',
    '-ignore_unknown',
    '-sn',
    '-dn',
    '-n',
    output,
  ];
}

/** The concat demuxer's list: one `file '<path>'` line per part, a quote inside
 *  a path written as '\'' (close, escaped quote, reopen); no final line feed. */
export function concatList(parts: readonly string[]): string {
  const broken = parts.find((part) => /[\n\r]/.test(part));
  if (broken !== undefined) throw new Error(`A path with a line break cannot be stitched: ${JSON.stringify(broken)}`);
  return parts.map((part) => `file '${part.replaceAll("'", "'\\''")}'`).join('\n');
}

// ---- probing ---------------------------------------------------------------

/** ffprobe: streams and container of `input` as JSON. */
export function probeArgs(input: string): string[] {
  return ['-v', 'error', '-print_format', 'json', '-show_streams', '-show_format', input];
}

/** ffprobe: presentation times of the video keyframes from the keyframe at or
 *  before `from` up to `to`, one per line. */
export function keyframeArgs(input: string, from: number, to: number): string[] {
  return [
    '-v', 'error',
    '-select_streams', 'v:0',
    '-skip_frame', 'nokey',
    '-show_entries', 'frame=pts_time',
    '-of', 'csv=p=0',
    '-read_intervals', `${formatNumber(from)}%${formatNumber(to)}`,
    input,
  ];
}

// ---- exact cuts --------------------------------------------------------------
// An exact cut re-encodes the video from the clip's start to the first keyframe
// and from the last keyframe to the end, copies the whole keyframe intervals
// between, and joins the pieces. Pieces are MPEG-TS with parameter sets in the
// stream, so each keeps its own encoder settings when joined.

export interface H264Parameters {
  /** x264 profile name: baseline, main, high, high10, high422, high444. */
  profile: string;
  /** Level as ffprobe reports it (31 = 3.1). */
  level: number;
  pixelFormat: string;
}

/** Re-encodes the video of `input` from `start` for `duration` seconds with the source's H.264 parameters. */
export function exactEncodeArgs(input: string, output: string, start: number, duration: number, h264: H264Parameters): string[] {
  return [
    '-hwaccel', 'auto',
    '-noautorotate',
    '-ss', formatNumber(start),
    '-i', input,
    '-t', formatNumber(duration),
    '-map', '0:v:0',
    '-an', '-sn', '-dn',
    '-c:v', 'libx264',
    '-profile:v', h264.profile,
    '-level:v', String(h264.level),
    '-pix_fmt', h264.pixelFormat,
    '-crf', '18',
    '-bsf:v', 'h264_mp4toannexb',
    '-f', 'mpegts',
    '-n', output,
  ];
}

/** Copies `frames` video frames of `input` from the keyframe at `start`. */
export function exactCopyArgs(input: string, output: string, start: number, frames: number): string[] {
  return [
    '-ss', formatNumber(start),
    '-i', input,
    '-map', '0:v:0',
    '-c', 'copy',
    '-frames:v', String(frames),
    '-bsf:v', 'h264_mp4toannexb',
    '-f', 'mpegts',
    '-n', output,
  ];
}

/** Joins the video pieces listed in `listFile` with the audio of `input` from
 *  `start` for `duration` seconds (re-encoded to AAC, which cuts it to the sample). */
export function exactJoinArgs(listFile: string, input: string, output: string, start: number, duration: number): string[] {
  return [
    '-safe', '0',
    '-f', 'concat',
    '-i', listFile,
    '-ss', formatNumber(start),
    '-t', formatNumber(duration),
    '-i', input,
    '-map', '0:v:0',
    '-map', '1:a?',
    '-c:v', 'copy',
    '-c:a', 'aac',
    '-b:a', '192k',
    '-sn', '-dn',
    // No timestamp shift: the AAC encoder's priming samples must stay before
    // zero (an edit list skips them), or the sound would lag by 1024 samples.
    '-n', output,
  ];
}

// ---- vertical clips -----------------------------------------------------------

/** Cuts one clip re-encoded through `filter` (a graph ending in [v]) with the
 *  clip's sound; VP9/Opus for WebM outputs, H.264/AAC otherwise. */
export function verticalArgs(input: string, output: string, clip: Pick<Clip, 'start' | 'end'>, filter: string): string[] {
  const webm = output.toLowerCase().endsWith('.webm');
  return [
    '-hwaccel', 'auto',
    '-ss', formatNumber(clip.start),
    '-i', input,
    '-t', formatNumber(clip.end - clip.start),
    '-filter_complex', filter,
    '-map', '[v]',
    '-map', '0:a?',
    ...(webm ? ['-c:v', 'libvpx-vp9', '-crf', '32', '-b:v', '0', '-c:a', 'libopus'] : ['-c:v', 'libx264', '-crf', '18', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-b:a', '192k']),
    '-sn', '-dn',
    '-n', output,
  ];
}

// ---- clip thumbnails ----------------------------------------------------------

/** Width of a clip card's thumbnail in pixels; the height follows the video's shape. */
export const THUMBNAIL_WIDTH = 160;

/** Writes one small JPEG of the frame at `time` (a clip card's thumbnail). */
export function thumbnailArgs(input: string, time: number, output: string): string[] {
  return [
    '-hide_banner', '-loglevel', 'error', '-nostdin',
    '-ss', String(Math.max(0, time)), '-i', input,
    '-frames:v', '1', '-an', '-sn', '-dn',
    '-vf', `scale=${THUMBNAIL_WIDTH}:-2`, '-q:v', '5',
    '-y', output,
  ];
}
