// The export engine against real ffmpeg on generated videos, through the Node
// shell: files written, their durations and first frames, and every failure
// the user can meet (existing file, missing folder, broken input, closing).
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { autorun } from 'mobx';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Clip } from '../../domain/clips/clip';
import { addLogSink } from '../../support/log';
import { createNodeShell } from '../../shell/node';
import type { Shell } from '../../shell/api';
import { ExportStore, type ExportStoreOptions } from './exportStore';
import { executableFolder, framePsnr, keyframes, makeVideo, probe, tempFolder, removeTempFolders } from '../../testing/media';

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

async function store(clips: Clip[], folder?: string, shell = freshShell(), options: ExportStoreOptions = {}): Promise<ExportStore> {
  const s = new ExportStore(shell, () => clips, { idleDelayMs: 0, ...options });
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

describe('a typed clips folder', () => {
  it('is kept when the shell allows it; refused, the field goes back and the waiting export says why', async () => {
    const shell = freshShell();
    const answers = [true, false];
    const asked: string[] = [];
    shell.dialog.confirmSaveFolder = async (path) => (asked.push(path), answers.shift() ?? false);
    const s = await store([clip(a, 2, 4)], undefined, shell);
    const allowed = s.clipsFolder;
    const refused = tempFolder('quill-refused-');
    s.setClipsFolder(refused);
    expect(s.clipsFolder).toBe(refused); // shown at once, while the shell asks
    const results = await s.saveAllClips();
    expect(asked).toEqual([allowed, refused]);
    expect(s.clipsFolder).toBe(allowed);
    expect(await shell.store.get('clipsFolder')).toBe(allowed);
    expect(results.map((r) => r.error)).toEqual([`Cannot save into ${refused}: saving there was not allowed`]);
    expect(readdirSync(refused)).toEqual([]);
    const [again] = await s.saveAllClips();
    expect(again.error).toBeUndefined();
    expect(again.videoPath.startsWith(allowed)).toBe(true);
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

  it.each([
    ['.mp4', 'Filename needs a name before the extension'],
    ['.hidden.mp4', 'Filename must not start with "." (a hidden file)'],
  ])('refuses the filename %j and writes nothing', async (name, why) => {
    const s = await store([clip(a, 1, 3)]);
    s.setSaveMode('together');
    s.setOutputFilename(name);
    expect(await s.saveAllClips()).toEqual([{ videoPath: s.clipsFolder + name, error: `Not written: the filename "${name}": ${why}` }]);
    expect(readdirSync(s.clipsFolder)).toEqual([]);
  });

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

  it('creates a missing clips folder with its parents; one that cannot be made fails every clip', async () => {
    const missing = tempFolder('quill-clips-') + 'missing/deeper/';
    const s = await store([clip(a, 1, 3), clip(a, 8, 10)], missing);
    s.setCombineClips(false);
    expect((await s.saveAllClips()).map((r) => r.error)).toEqual([undefined, undefined]);
    expect(readdirSync(missing).sort()).toEqual(['a-kill-1.mp4', 'a-kill-2.mp4']);

    const blocked = tempFolder('quill-clips-');
    writeFileSync(blocked + 'file', 'in the way');
    s.setClipsFolder(blocked + 'file/sub');
    const results = await s.saveAllClips();
    expect(results).toHaveLength(2);
    for (const r of results) expect(r.error).toMatch(new RegExp(`^Cannot create the clips folder ${escape(blocked)}file/sub/: `));
  }, 60_000);

  it('refuses a clip without length and writes the others', async () => {
    const s = await store([clip(a, 5, 5), clip(a, 8, 7.5, 'score'), clip(a, 1, 3)]);
    s.setCombineClips(false);
    const results = await s.saveAllClips();
    expect(results.map((r) => r.error)).toEqual([
      `Not written: ${s.clipsFolder}a-kill-1.mp4: the clip from 5 s to 5 s has no length`,
      `Not written: ${s.clipsFolder}a-score-2.mp4: the clip from 8 s to 7.5 s has no length`,
      undefined,
    ]);
    expect(readdirSync(s.clipsFolder)).toEqual(['a-kill-3.mp4']);
  }, 60_000);

  it('fails a clip whose trailer could not be written although ffmpeg ends with status 0, and leaves no file', async () => {
    // A file-size limit makes the trailer (the index at the end of the MP4) fail
    // to write, as a full disk does; ffmpeg logs "Error writing trailer" and exits 0.
    const whole = await store([clip(a, 2, 12)]);
    const [written] = await whole.saveAllClips();
    expect(written.error).toBeUndefined();
    const size = statSync(written.videoPath).size;
    const index = mp4Boxes(readFileSync(written.videoPath)).find((box) => box.type === 'moov')!;
    expect(index.offset + index.size).toBe(size);
    const limited = fileSizeLimitedFolder(index.offset + Math.floor(index.size / 2));
    const s = await store([clip(a, 2, 12)], undefined, createNodeShell({ executableDir: limited, cacheDir: cache, dataDir: tempFolder('quill-data-') }));
    const [result] = await s.saveAllClips();
    expect(result.error).toBe(`Failed to write ${result.videoPath}: Error writing trailer of a-kill-1.mp4: File too large`);
    expect(readdirSync(s.clipsFolder)).toEqual([]);
  }, 60_000);

  it('gives inputs of one file name distinct clip names and replaces only what the caller may replace', async () => {
    mkdirSync(media + 'x');
    mkdirSync(media + 'y');
    const first = makeVideo(media + 'x/match.mp4', { seconds: 4 });
    const second = makeVideo(media + 'y/match.mp4', { seconds: 4 });
    const folder = tempFolder('quill-clips-');
    writeFileSync(folder + 'match (2)-kill-1.mp4', 'recorded by the caller');
    const s = await store([clip(second, 1, 3), clip(first, 1, 3)], folder, freshShell(), {
      namedInputs: () => [first],
      mayReplace: (path) => path === `${folder}match (2)-kill-1.mp4`,
    });
    const results = await s.saveAllClips();
    expect(results).toEqual([
      { videoPath: `${folder}match (2)-kill-1.mp4`, inputPath: second },
      { videoPath: `${folder}match-kill-1.mp4`, inputPath: first },
    ]);
    expect(probe(`${folder}match (2)-kill-1.mp4`).duration).toBeGreaterThan(1);
    writeFileSync(folder + 'match-kill-1.mp4', 'the user\'s');
    const [again] = await s.saveClip(clip(first, 1, 3)).then((r) => [r!]);
    expect(again.error).toBe(`Output file already exists at ${folder}match-kill-1.mp4`);
    expect(readFileSync(folder + 'match-kill-1.mp4', 'utf8')).toBe('the user\'s');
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

  it('writes under a hidden partial name, and a stop ends ffmpeg and removes it before resolving; the clip then exports', async () => {
    const long = makeVideo(media + 'long.mp4', { seconds: 40, width: 1280, height: 720, gopSeconds: 2 });
    const clips = [clip(long, 0, 40), clip(long, 0, 40, 'score')];
    const s = await store(clips);
    s.setCombineClips(false);
    s.setReEncode(true);
    const exporting = s.saveAllClips();
    const partial = () => readdirSync(s.clipsFolder).find((name) => /^\.long-kill-1\.partial-\w+\.mp4$/.test(name));
    await until(() => partial() !== undefined && statSync(s.clipsFolder + partial()).size > 0, 'ffmpeg writing the partial file');
    // Killed now (a power cut), nothing in the folder looks finished.
    expect(readdirSync(s.clipsFolder)).toEqual([partial()]);
    expect(await s.saveClip(clips[0])).toBeNull();
    expect(s.notice).toMatch(/running export/);
    await s.abortExport();
    expect(readdirSync(s.clipsFolder)).toEqual([]);
    const results = await exporting;
    expect(results).toHaveLength(1);
    expect(results[0].error).toMatch(/^Export stopped/);

    s.setReEncode(false);
    const again = await s.saveAllClips();
    expect(again.map((r) => r.error)).toEqual([undefined, undefined]);
    expect(readdirSync(s.clipsFolder).sort()).toEqual(['long-kill-1.mp4', 'long-score-2.mp4']);
    expect(probe(`${s.clipsFolder}long-kill-1.mp4`).duration).toBeCloseTo(40, 0);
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
async function until(condition: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 1000; i++) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`never happened within 20 s: ${what}`);
}

/** The top-level boxes of an MP4 file. */
function mp4Boxes(data: Buffer): { type: string; offset: number; size: number }[] {
  const boxes = [];
  for (let offset = 0; offset + 8 <= data.length; ) {
    const size = data.readUInt32BE(offset);
    boxes.push({ type: data.toString('latin1', offset + 4, offset + 8), offset, size });
    if (size < 8) break;
    offset += size;
  }
  return boxes;
}

/** An executable folder whose ffmpeg may write files of at most `bytes`; a
 *  longer write fails with "File too large" (SIGXFSZ ignored). */
function fileSizeLimitedFolder(bytes: number): string {
  const dir = tempFolder('quill-bin-limited-');
  writeFileSync(dir + 'ffmpeg', `#!/bin/sh\ntrap '' XFSZ\nexec prlimit --fsize=${bytes} /usr/bin/ffmpeg "$@"\n`);
  chmodSync(dir + 'ffmpeg', 0o755);
  symlinkSync('/usr/bin/ffprobe', dir + 'ffprobe');
  return dir;
}
