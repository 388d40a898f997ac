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

// ---- highlight reel -------------------------------------------------------------
// One run: each moment is its own input (seeked with -ss/-t, so only its
// stretch is decoded), brought to the reel's size, rate and sound format,
// trimmed to its exact length, captioned from a text file, then joined by
// concat, with crossfades over the seams when asked for.

/** The caption font: DejaVu Sans Bold (fonts-dejavu-core). */
export const CAPTION_FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';

export interface ReelPart {
  input: string;
  start: number;
  duration: number;
  hasAudio: boolean;
  /** The caption's text file (drawn for `captionSeconds` from the part's start), or null. */
  captionFile: string | null;
}

export interface ReelShape {
  /** Size of the reel (even numbers) and its frame rate ("60", "30000/1001"). */
  width: number;
  height: number;
  rate: string;
  /** Seconds each caption shows. */
  captionSeconds: number;
  /** Seconds of crossfade between moments; 0 joins them end to end. */
  crossfade: number;
}

/** Seconds of each crossfade: as asked, at most a third of the shortest part,
 *  in whole frames; 0 for a single part. */
export function reelFade(parts: readonly Pick<ReelPart, 'duration'>[], shape: Pick<ReelShape, 'crossfade' | 'rate'>): number {
  if (parts.length < 2 || !(shape.crossfade > 0)) return 0;
  const [num, den] = shape.rate.split('/').map(Number);
  const fps = num! / (den ?? 1);
  const seconds = Math.min(shape.crossfade, ...parts.map((p) => p.duration / 3));
  return Number.isFinite(fps) && fps > 0 ? Math.floor(seconds * fps) / fps : seconds;
}

/** Whether every parser of a filter graph reads `path` as it is (no separator,
 *  quote, escape or expansion character, no white space at its ends). */
export function isGraphSafePath(path: string): boolean {
  return path.startsWith('/') && path === path.trim() && !/[:=,;[\]'"\\%\u0000-\u001f\u007f]/.test(path);
}

/** The reel's filter graph (outputs [v], and [a] when some part has sound). */
export function reelFilter(parts: readonly ReelPart[], shape: ReelShape): string {
  if (parts.length === 0) throw new Error('A reel needs at least one moment');
  const { width: W, height: H } = shape;
  const withSound = parts.some((p) => p.hasAudio);
  const fontSize = Math.max(12, Math.round(H / 20));
  const caption = (file: string) => {
    if (!isGraphSafePath(file)) throw new Error(`The caption file's path cannot be put in a filter graph: ${file}`);
    if (!isGraphSafePath(CAPTION_FONT)) throw new Error(`The caption font's path cannot be put in a filter graph: ${CAPTION_FONT}`);
    // t counts from the part's start; not(floor(t/S)) is 1 for the first S seconds (no commas to escape).
    return (
      `,drawtext=fontfile=${CAPTION_FONT}:textfile=${file}:expansion=none:fontsize=${fontSize}:fontcolor=white` +
      `:box=1:boxcolor=black@0.62:boxborderw=${Math.round(fontSize * 0.45)}:x=${Math.round(H / 18)}:y=h-th-${Math.round(H / 12)}` +
      `:enable=not(floor(t/${formatNumber(shape.captionSeconds)}))`
    );
  };
  // Crossfades cover only the last seconds of a part and the first of the
  // next: each part is split into head, middle and tail, the tail and the next
  // head are faded (xfade, acrossfade), and everything is joined by concat, so
  // ffmpeg decodes one part at a time. The middle keeps some length.
  const fade = reelFade(parts, shape);
  const graph: string[] = [];
  const sequence: string[] = [];
  parts.forEach((part, k) => {
    const d = formatNumber(part.duration);
    const video =
      `[${k}:v]setpts=PTS-STARTPTS,scale=${W}:${H}:force_original_aspect_ratio=decrease,pad=${W}:${H}:-1:-1,setsar=1,` +
      `fps=${shape.rate},format=yuv420p,trim=duration=${d}${part.captionFile ? caption(part.captionFile) : ''}`;
    const audio = !withSound
      ? null
      : part.hasAudio
        ? `[${k}:a]asetpts=PTS-STARTPTS,aformat=sample_rates=48000:channel_layouts=stereo,atrim=duration=${d}`
        : `anullsrc=r=48000:cl=stereo,atrim=duration=${d}`;
    if (fade <= 0) {
      graph.push(`${video}[v${k}]`);
      if (audio) graph.push(`${audio}[a${k}]`);
      sequence.push(`[v${k}]` + (audio ? `[a${k}]` : ''));
      return;
    }
    const head = k > 0;
    const tail = k < parts.length - 1;
    const f = formatNumber(fade);
    const pieces = [
      ...(head ? [{ label: 'h', range: `end=${f}` }] : []),
      { label: 'm', range: `start=${head ? f : 0}:end=${formatNumber(tail ? part.duration - fade : part.duration)}` },
      ...(tail ? [{ label: 't', range: `start=${formatNumber(part.duration - fade)}` }] : []),
    ];
    const split = (chain: string, splitter: string, trimmer: string, pts: string, prefix: string) => {
      graph.push(`${chain},${splitter}=${pieces.length}` + pieces.map((p) => `[${prefix}${p.label}${k}s]`).join(''));
      for (const p of pieces) graph.push(`[${prefix}${p.label}${k}s]${trimmer}=${p.range},${pts}=PTS-STARTPTS[${prefix}${p.label}${k}]`);
    };
    split(video, 'split', 'trim', 'setpts', 'v');
    if (audio) split(audio, 'asplit', 'atrim', 'asetpts', 'a');
    if (head) {
      graph.push(`[vt${k - 1}][vh${k}]xfade=transition=fade:duration=${f}:offset=0[vx${k}]`);
      if (audio) graph.push(`[at${k - 1}][ah${k}]acrossfade=d=${f}[ax${k}]`);
      sequence.push(`[vx${k}]` + (audio ? `[ax${k}]` : ''));
    }
    sequence.push(`[vm${k}]` + (audio ? `[am${k}]` : ''));
  });
  graph.push(`${sequence.join('')}concat=n=${sequence.length}:v=1:a=${withSound ? 1 : 0}[v]` + (withSound ? '[a]' : ''));
  return graph.join(';');
}

/** The reel in one run: H.264/AAC (VP9/Opus for WebM), re-encoded at constant quality 18. */
export function reelArgs(parts: readonly ReelPart[], shape: ReelShape, output: string): string[] {
  const webm = output.toLowerCase().endsWith('.webm');
  const withSound = parts.some((p) => p.hasAudio);
  return [
    ...parts.flatMap((p) => ['-hwaccel', 'auto', '-ss', formatNumber(p.start), '-t', formatNumber(p.duration), '-i', p.input]),
    '-filter_complex', reelFilter(parts, shape),
    '-map', '[v]',
    ...(withSound ? ['-map', '[a]'] : []),
    ...(webm ? ['-c:v', 'libvpx-vp9', '-crf', '32', '-b:v', '0'] : ['-c:v', 'libx264', '-crf', '18', '-pix_fmt', 'yuv420p']),
    ...(withSound ? (webm ? ['-c:a', 'libopus'] : ['-c:a', 'aac', '-b:a', '192k']) : []),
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
