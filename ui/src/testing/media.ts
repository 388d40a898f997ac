// Test helpers: generated videos and ffprobe/ffmpeg measurements of outputs.
// Synchronous child processes with time limits, for test set-up and checks only.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const LIMIT_MS = 120_000;

function run(program: string, args: string[]): string {
  return execFileSync(program, args, { encoding: 'utf8', timeout: LIMIT_MS, maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'pipe'] });
}

export interface VideoSpec {
  seconds: number;
  fps?: number;
  /** Frame rate as lavfi takes it ("30000/1001"), when not a whole number. */
  rate?: string;
  /** Keyframe interval in seconds (fixed GOP, no scene cuts). */
  gopSeconds?: number;
  width?: number;
  height?: number;
  /** Extra ffmpeg output options (codec overrides). */
  extra?: string[];
  /** A 1 kHz tone burst of 100 ms at these times on a silent track. */
  beepsAt?: number[];
}

/** testsrc2 with the running time drawn on it, H.264 + AAC unless `extra` says otherwise. */
export function makeVideo(path: string, shape: VideoSpec): string {
  const fps = shape.fps ?? 25;
  const gop = Math.round((shape.gopSeconds ?? 2) * fps);
  const size = `${shape.width ?? 320}x${shape.height ?? 240}`;
  const video = `testsrc2=size=${size}:rate=${shape.rate ?? fps},drawtext=fontfile=${FONT}:text='%{pts\\:hms}':fontsize=24:x=8:y=8:box=1`;
  const bursts = (shape.beepsAt ?? []).map((t) => `between(t\\,${t}\\,${t + 0.1})`).join('+');
  const audio = bursts
    ? `aevalsrc=exprs='0.8*sin(2*PI*1000*t)*(${bursts})':sample_rate=48000`
    : 'sine=frequency=440:sample_rate=48000';
  run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', video,
    '-f', 'lavfi', '-i', audio,
    '-t', String(shape.seconds),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', String(gop), '-keyint_min', String(gop), '-sc_threshold', '0', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac',
    ...(shape.extra ?? []),
    path,
  ]);
  return path;
}

const made: string[] = [];

/** Removes every folder made by `executableFolder` and `tempFolder` (call in afterAll). */
export function removeTempFolders(): void {
  for (const dir of made.splice(0)) rmSync(dir, { recursive: true, force: true });
}

/** A folder laid out like the application's executable folder: ffmpeg and ffprobe. */
export function executableFolder(): string {
  const dir = mkdtempSync(join(tmpdir(), 'quill-bin-'));
  made.push(dir);
  for (const program of ['ffmpeg', 'ffprobe']) symlinkSync(`/usr/bin/${program}`, join(dir, program));
  return dir;
}

export function tempFolder(prefix: string): string {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  made.push(dir);
  mkdirSync(dir, { recursive: true });
  return dir + '/';
}

export interface Probe {
  /** Container duration (the longest stream, AAC priming included). */
  duration: number;
  /** Duration of the video stream. */
  videoDuration: number;
  streams: { codec_type: string; codec_name: string; duration?: string; start_time?: string }[];
}

export function probe(path: string): Probe {
  const json = JSON.parse(run('ffprobe', ['-v', 'error', '-show_entries', 'format=duration:stream=codec_type,codec_name,duration,start_time', '-of', 'json', path]));
  const video = json.streams.find((s: { codec_type: string }) => s.codec_type === 'video');
  return { duration: Number(json.format.duration), videoDuration: Number(video?.duration ?? NaN), streams: json.streams };
}

/** Presentation times of the video keyframes. */
export function keyframes(path: string): number[] {
  const out = run('ffprobe', ['-v', 'error', '-select_streams', 'v', '-show_entries', 'packet=pts_time,flags', '-of', 'csv=p=0', path]);
  return out
    .split('\n')
    .filter((line) => line.includes('K'))
    .map((line) => Number(line.split(',')[0]))
    .sort((a, b) => a - b);
}

/** Number of decoded video frames. */
export function frameCount(path: string): number {
  const out = run('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', path]);
  return Number(out.trim());
}

/** PSNR (dB) between frame number `frameA` of `a` and frame number `frameB` of
 *  `b` (decode order from the start, so no seek rounding); Infinity when equal. */
export function framePsnr(a: string, frameA: number, b: string, frameB: number): number {
  const pick = (input: number, n: number, label: string) => `[${input}:v]select=eq(n\\,${n}),setpts=PTS-STARTPTS[${label}]`;
  const graph = `${pick(0, frameA, 'x')};${pick(1, frameB, 'y')};[x][y]psnr`;
  const result = spawnSync('ffmpeg', ['-hide_banner', '-i', a, '-i', b, '-filter_complex', graph, '-frames:v', '1', '-f', 'null', '-'], {
    encoding: 'utf8',
    timeout: LIMIT_MS,
  });
  const match = /PSNR .* average:(inf|[\d.]+)/.exec(result.stderr ?? '');
  if (!match) throw new Error(`no PSNR from ffmpeg: ${result.stderr?.slice(-400)}`);
  return match[1] === 'inf' ? Infinity : Number(match[1]);
}

/** Times (s) where sound starts after silence, from ffmpeg's silencedetect. */
export function soundOnsets(path: string): number[] {
  const result = spawnSync('ffmpeg', ['-hide_banner', '-i', path, '-map', '0:a:0', '-af', 'silencedetect=noise=-30dB:d=0.05', '-f', 'null', '-'], {
    encoding: 'utf8',
    timeout: LIMIT_MS,
  });
  return [...(result.stderr ?? '').matchAll(/silence_end: ([\d.]+)/g)].map((m) => Number(m[1]));
}

/** Decodes the whole file the way the application's player does (GStreamer's
 *  playbin); throws with GStreamer's error when it cannot reach the end. */
export function playThroughGstreamer(path: string): void {
  const uri = 'file://' + path.split('/').map(encodeURIComponent).join('/');
  execFileSync('gst-launch-1.0', ['-q', 'playbin', `uri=${uri}`, 'video-sink=fakesink sync=false', 'audio-sink=fakesink sync=false'], {
    timeout: LIMIT_MS,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
}

/** A recording of `seconds` s at 640x360: black, with boxes of the given grey
 *  levels at fixed places, and a tone. */
export function makeMarkerVideo(path: string, seconds: number, boxes: { x: number; y: number; w: number; h: number; grey: number }[]): string {
  const draw = boxes.map((b) => `drawbox=x=${b.x}:y=${b.y}:w=${b.w}:h=${b.h}:color=0x${b.grey.toString(16).padStart(2, '0').repeat(3)}:t=fill`).join(',');
  run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `color=c=black:size=640x360:rate=25,${draw}`,
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', String(seconds),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac',
    path,
  ]);
  return path;
}

export interface GreyFrame {
  width: number;
  height: number;
  at(x: number, y: number): number;
}

/** The first frame of `path` as 8-bit grey levels. */
export function firstGreyFrame(path: string, width: number, height: number): GreyFrame {
  const data = execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', path, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], {
    timeout: LIMIT_MS,
    maxBuffer: 64 << 20,
  });
  if (data.length !== width * height) throw new Error(`expected a ${width}x${height} frame, got ${data.length} bytes`);
  return { width, height, at: (x, y) => data[Math.round(y) * width + Math.round(x)] };
}

/** Which of `candidates` (frame numbers of `source`) looks most like frame `frame` of `output`. */
export function closestFrame(output: string, frame: number, source: string, candidates: number[]): number {
  const scores = candidates.map((n) => framePsnr(source, n, output, frame));
  return candidates[scores.indexOf(Math.max(...scores))];
}

/** Runs a program to its end (2 minutes at most) and returns its standard output; throws with its error output. */
export function runTool(program: string, args: string[]): string {
  const result = spawnSync(program, args, { encoding: 'utf8', timeout: LIMIT_MS });
  if (result.status !== 0) throw new Error(`${program} failed (${result.status ?? result.signal}): ${result.stderr?.slice(-600)}`);
  return result.stdout;
}
