// The export engine against real ffmpeg on generated videos, through the Node
// shell: files written, their durations and first frames, and every failure
// the user can meet (existing file, missing folder, broken input, closing).
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { autorun } from 'mobx';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Clip } from '../clips/clip';
import { addLogSink } from '../log';
import { createNodeShell } from '../shell/node';
import type { Shell } from '../shell/api';
import { ExportStore } from './exportStore';
import { executableFolder, framePsnr, keyframes, makeVideo, probe, tempFolder, removeTempFolders } from './testing/media';

const FRAME = 1 / 25;
let bin: string;
let media: string;
let cache: string;
let a: string; // 20 s, keyframes every 2 s
let b: string; // in a folder with a quote and an accent
let mkv: string;
let truncated: string;
let unstorable: string;
const logs: string[] = [];
let removeSink: () => void;

beforeAll(() => {
  media = tempFolder('quill-media-');
  cache = tempFolder('quill-cache-');
  a = makeVideo(media + 'a.mp4', { seconds: 20, gopSeconds: 2 });
  mkdirSync(media + "o'clock é");
  b = makeVideo(media + "o'clock é/b's.mp4", { seconds: 12, gopSeconds: 2 });
  mkv = makeVideo(media + 'c.mkv', { seconds: 8, gopSeconds: 2 });
  truncated = media + 'truncated.mp4';
  writeFileSync(truncated, readFileSync(a).subarray(0, 30_000));
  // Matroska content under an .mp4 name: ffmpeg opens the output, then cannot
  // store PCM audio in MP4 and fails, leaving an empty file behind.
  unstorable = makeVideo(media + 'unstorable.mp4', { seconds: 4, extra: ['-c:a', 'pcm_s16le', '-f', 'matroska'] });
  bin = executableFolder();
  removeSink = addLogSink((_, line) => logs.push(line));
}, 120_000);

afterAll(() => {
  removeSink?.();
  removeTempFolders();
});

function clip(inputPath: string, start: number, end: number, type = 'kill'): Clip {
  return { inputPath, start, end, type, triggerTime: start + 1 };
}

/** A shell with its own key-value store, so remembered settings do not leak between tests. */
function freshShell(): Shell {
  return createNodeShell({ executableDir: bin, cacheDir: cache, dataDir: tempFolder('quill-data-'), videoDir: media + 'Videos' });
}

async function store(clips: Clip[], folder?: string, shell = freshShell()): Promise<ExportStore> {
  const s = new ExportStore(shell, () => clips, { idleDelayMs: 0 });
  await s.load();
  s.setClipsFolder(folder ?? tempFolder('quill-clips-'));
  return s;
}

function keyframeBefore(path: string, t: number): number {
  return keyframes(path).filter((k) => k <= t + 1e-6).at(-1)!;
}

describe('separate export', () => {
  it('writes one file per clip by stream copy, starting at the keyframe before the clip', async () => {
    const clips = [clip(a, 12.5, 17), clip(a, 3, 6, 'score'), clip(b, 2, 5)];
    const s = await store(clips);
    s.setCombineClips(false);
    const results = await s.saveAllClips();
    const folder = s.clipsFolder;
    expect(results).toEqual([
      { videoPath: `${folder}a-kill-1.mp4`, inputPath: a },
      { videoPath: `${folder}a-score-2.mp4`, inputPath: a },
      { videoPath: `${folder}b's-kill-1.mp4`, inputPath: b },
    ]);
    for (const [i, c] of clips.entries()) {
      const out = results[i].videoPath;
      const keyframe = keyframeBefore(c.inputPath, c.start);
      expect(probe(out).duration).toBeCloseTo(c.end - keyframe, 1);
      expect(framePsnr(out, 0, c.inputPath, Math.round(keyframe * 25))).toBe(Infinity);
      expect(probe(out).streams.map((st) => st.codec_type).sort()).toEqual(['audio', 'video']);
    }
    expect(s.progress).toBeNull();
    expect(s.isExporting).toBe(false);
  }, 60_000);

  it('re-encodes from the exact start when asked', async () => {
    // 12.48 s is frame 312 of the 25 fps source, inside the GOP that starts at 12 s.
    const s = await store([clip(a, 12.48, 17)]);
    s.setReEncode(true);
    const [result] = await s.saveAllClips();
    expect(result.error).toBeUndefined();
    expect(Math.abs(probe(result.videoPath).videoDuration - 4.52)).toBeLessThanOrEqual(FRAME);
    expect(framePsnr(result.videoPath, 0, a, 312)).toBeGreaterThan(40);
  }, 60_000);

  it('combines near clips, counts progress per written file, and remembers its settings', async () => {
    const clips = [clip(a, 2, 4), clip(a, 6, 8, 'score'), clip(a, 14, 15), clip(a, 17, 18)];
    const shell = freshShell();
    const s = await store(clips, undefined, shell);
    s.setCombineClips(true);
    s.setCombineWindow('2.5');
    s.setSaveMode('separate');
    const seen: (number | null)[] = [];
    const stop = autorun(() => seen.push(s.progress));
    const results = await s.saveAllClips();
    stop();
    expect(results.map((r) => r.videoPath.slice(s.clipsFolder.length))).toEqual(['a-kill-1.mp4', 'a-kill-2.mp4']);
    expect(s.totalSteps).toBe(2);
    expect(seen).toEqual([null, 0, 1, 2, null]);

    const again = new ExportStore(shell, () => clips);
    await again.load();
    expect([again.clipsFolder, again.saveMode, again.combineClips, again.combineWindow]).toEqual([s.clipsFolder, 'separate', true, 2.5]);
  }, 60_000);
});

describe('together export', () => {
  it('stitches parts through a concat list with quoted paths and empties the temporary folder', async () => {
    const clips = [clip(b, 1, 3), clip(a, 2, 4), clip(a, 6, 9)];
    const s = await store(clips);
    s.setSaveMode('together');
    s.setCombineWindow(5);
    s.setOutputFilename("it's together.mp4");
    const results = await s.saveAllClips();
    expect(results).toEqual([{ videoPath: `${s.clipsFolder}it's together.mp4` }]);
    expect(s.reEncode).toBe(false);
    // b 0..3 (keyframe 0), then a combined 2..9 from keyframe 2.
    expect(probe(results[0].videoPath).duration).toBeCloseTo(3 + 7, 0);
    expect(readdirSync(cache + 'Quilldrake/temp-clips')).toEqual([]);
  }, 60_000);

  it('switches re-encoding on when an input format differs from the output', async () => {
    const s = await store([clip(mkv, 1, 3), clip(a, 2, 4)]);
    s.setSaveMode('together');
    s.setOutputFilename('mixed.mp4');
    const [result] = await s.saveAllClips();
    expect(s.reEncode).toBe(true);
    expect(logs).toContain('[export] Automatically enabling re-encode to handle multiple formats');
    expect(result.error).toBeUndefined();
    expect(probe(result.videoPath).duration).toBeCloseTo(4, 0);
  }, 60_000);
});

describe('failures', () => {
  it('fails only the clip whose output exists and leaves that file alone', async () => {
    const folder = tempFolder('quill-clips-');
    writeFileSync(folder + 'a-kill-1.mp4', 'made by the user');
    const s = await store([clip(a, 1, 3), clip(a, 8, 10)], folder);
    s.setCombineClips(false);
    const results = await s.saveAllClips();
    expect(results[0]).toEqual({ videoPath: `${folder}a-kill-1.mp4`, error: `Output file already exists at ${folder}a-kill-1.mp4`, inputPath: a });
    expect(results[1]).toEqual({ videoPath: `${folder}a-kill-2.mp4`, inputPath: a });
    expect(readFileSync(folder + 'a-kill-1.mp4', 'utf8')).toBe('made by the user');
  }, 60_000);

  it('reports a missing clips folder on every clip and never creates it', async () => {
    const folder = tempFolder('quill-clips-') + 'missing/';
    const s = await store([clip(a, 1, 3), clip(a, 8, 10)], folder);
    s.setCombineClips(false);
    const results = await s.saveAllClips();
    expect(results).toHaveLength(2);
    for (const r of results) expect(r.error).toMatch(/ENOENT.*missing/);
    expect(existsSync(folder)).toBe(false);
  }, 60_000);

  it.each([
    ['a truncated recording', () => truncated, /moov atom not found|Invalid data/],
    ['a stream the container cannot hold', () => unstorable, /Could not (write header|find tag)/],
    ['a missing input', () => media + 'gone.mp4', /No such file/],
  ])('%s ends in "Failed to write" with ffmpeg\'s reason and leaves no file', async (_, input, reason) => {
    const s = await store([clip(input(), 1, 3)]);
    const [result] = await s.saveAllClips();
    expect(result.error).toMatch(new RegExp(`^Failed to write ${escape(result.videoPath)}: `));
    expect(result.error).toMatch(reason);
    expect(existsSync(result.videoPath)).toBe(false);
  }, 60_000);

  it('stops ffmpeg and removes its partial file when closed mid-export; refuses a single save meanwhile', async () => {
    const long = makeVideo(media + 'long.mp4', { seconds: 40, width: 1280, height: 720, gopSeconds: 2 });
    const clips = [clip(long, 0, 40), clip(long, 0, 40, 'score')];
    const s = await store(clips);
    s.setCombineClips(false);
    s.setReEncode(true);
    const exporting = s.saveAllClips();
    const first = `${s.clipsFolder}long-kill-1.mp4`;
    await until(() => existsSync(first) && statSync(first).size > 0);
    expect(await s.saveClip(clips[0])).toBeNull();
    expect(s.notice).toMatch(/running export/);
    await s.abortExport();
    const results = await exporting;
    expect(results).toHaveLength(1);
    expect(results[0].error).toMatch(/^Export stopped/);
    expect(readdirSync(s.clipsFolder)).toEqual([]);
  }, 120_000);
});

describe('single clip', () => {
  it('numbers the clip over the whole store and restores the mode', async () => {
    const clips = [clip(a, 1, 3), clip(b, 1, 2), clip(a, 8, 10, 'score')];
    const s = await store(clips);
    s.setSaveMode('together');
    const result = await s.saveClip(clips[2]);
    expect(result).toEqual({ videoPath: `${s.clipsFolder}a-score-2.mp4`, inputPath: a });
    expect(s.saveMode).toBe('together');
    expect(s.results).toEqual([result]);
  }, 60_000);
});

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Polls `condition` every 20 ms for at most 20 s. */
async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 1000; i++) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('condition not met within 20 s');
}
