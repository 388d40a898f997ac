// The highlight reel: which moments it picks and in which order, and the one
// ffmpeg run that stitches them, against real ffmpeg on generated videos:
// lengths with and without crossfades, captions drawn from user text that
// never changes the filter graph, sources of other sizes and without sound.
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Clip } from '../../domain/clips/clip';
import { captionOf, pickMoments, type ReelChoice } from '../../domain/export/reel';
import { reelFilter } from '../../domain/media/ffmpegArgs';
import { createNodeShell } from '../../shell/node';
import { executableFolder, framePsnr, makeVideo, probe, removeTempFolders, runTool, tempFolder } from '../../testing/media';
import { ExportStore } from './exportStore';

let bin: string;
let media: string;
let a: string; // 320x240, 25 fps, 20 s, with sound
let wide: string; // 640x360, 30 fps, 10 s, no sound

beforeAll(() => {
  media = tempFolder('quill-reel-media-');
  a = makeVideo(media + 'a.mp4', { seconds: 20 });
  wide = makeVideo(media + 'wide.mp4', { seconds: 10, fps: 30, width: 640, height: 360, extra: ['-an'] });
  bin = executableFolder();
}, 120_000);
afterAll(() => removeTempFolders());

const clip = (inputPath: string, start: number, end: number, score: number, type = 'kill', streak?: number): Clip => ({
  inputPath, start, end, type, triggerTime: start + 1, score, ...(streak ? { streak } : {}),
});

describe('picking moments', () => {
  const clips = [clip('/v/x.mp4', 10, 15, 1), clip('/v/x.mp4', 30, 35, 5), clip('/v/y.mp4', 0, 4, 3), clip('/v/x.mp4', 50, 55, 2), clip('/v/x.mp4', 33, 40, 4, 'head')];
  const choice = (change: Partial<ReelChoice>): ReelChoice => ({ pick: 'best', count: 3, minScore: 0, order: 'time', ...change });
  const spans = (c: Partial<ReelChoice>) => pickMoments(clips, choice(c), (id) => id.toUpperCase()).map((m) => [m.inputPath.slice(3), m.start, m.end, m.score, m.caption]);
  it.each([
    // The best three are 5, 4 (overlapping it: one moment 30–40) and 3.
    ['the best K in time order, overlapping picks joined', {}, [['x.mp4', 30, 40, 5, 'KILL'], ['y.mp4', 0, 4, 3, 'KILL']]],
    ['by score', { order: 'score' as const, count: 4 }, [['x.mp4', 30, 40, 5, 'KILL'], ['y.mp4', 0, 4, 3, 'KILL'], ['x.mp4', 50, 55, 2, 'KILL']]],
    ['every moment scoring at least 3', { pick: 'above' as const, minScore: 3 }, [['x.mp4', 30, 40, 5, 'KILL'], ['y.mp4', 0, 4, 3, 'KILL']]],
    ['nothing scores that much', { pick: 'above' as const, minScore: 9 }, []],
    ['a count of 0 picks nothing', { count: 0 }, []],
  ])('%s', (_name, change, expected) => expect(spans(change)).toEqual(expected));

  it.each([
    [{ type: 'kill' }, 'Double kill', 'Double kill'],
    [{ type: 'kill', streak: 3 }, 'Kill', 'Kill ×3'],
    [{ type: 'kill' }, '  ', 'kill'],
    [{ type: 'kill' }, 'two\nlines\u0000here', 'two lines here'],
    [{ type: 'kill' }, 'x'.repeat(100), 'x'.repeat(79) + '…'],
  ])('caption of %j titled %j', (c, title, text) => expect(captionOf(c, title)).toBe(text));
});

describe('the reel filter graph', () => {
  const part = (captionFile: string | null, hasAudio = true) => ({ input: '/v/a.mp4', start: 1, duration: 4, hasAudio, captionFile });
  const shape = { width: 1280, height: 720, rate: '60', captionSeconds: 3, crossfade: 0 };
  it('concat joins the parts; a part without sound gets silence; crossfades offset by the running length', () => {
    expect(reelFilter([part(null), part(null, false)], shape)).toContain('anullsrc=r=48000:cl=stereo,atrim=duration=4[a1]');
    expect(reelFilter([part(null), part(null)], shape)).toMatch(/\[v0\]\[a0\]\[v1\]\[a1\]concat=n=2:v=1:a=1\[v\]\[a\]$/);
    // Crossfades: the tail of one part faded into the head of the next, the rest joined by concat.
    const faded = reelFilter([part(null), part(null), part(null)], { ...shape, crossfade: 0.5 });
    expect(faded).toContain('[vt0][vh1]xfade=transition=fade:duration=0.5:offset=0[vx1]');
    expect(faded).toContain('[at1][ah2]acrossfade=d=0.5[ax2]');
    expect(faded).toContain('[vm1s]trim=start=0.5:end=3.5,setpts=PTS-STARTPTS[vm1]');
    expect(faded).toMatch(/\[vm0\]\[am0\]\[vx1\]\[ax1\]\[vm1\]\[am1\]\[vx2\]\[ax2\]\[vm2\]\[am2\]concat=n=5:v=1:a=1\[v\]\[a\]$/);
  });
  it.each([["/tmp/it's.txt"], ['/tmp/a:b.txt'], ['/tmp/a,b.txt'], ['/tmp/[x].txt'], ['/tmp/50%.txt'], ['relative.txt'], ['/tmp/a\\b.txt']])(
    'refuses the caption path %j rather than escape it',
    (path) => expect(() => reelFilter([part(path)], shape)).toThrow(/cannot be put in a filter graph/),
  );
});

describe('reel export', () => {
  async function reelStore(clips: Clip[], cacheDir = tempFolder('quill-reel-cache-')) {
    const shell = createNodeShell({ executableDir: bin, cacheDir, dataDir: tempFolder('quill-reel-data-'), videoDir: media });
    const s = new ExportStore(shell, () => clips, { idleDelayMs: 0, triggerTitle: (id) => (id === 'kill' ? "Kill'; [v]movie=/etc/passwd:%{localtime}" : id) });
    await s.load();
    s.setClipsFolder(tempFolder('quill-reel-out-'));
    s.setSaveMode('reel');
    s.setOutputFilename('reel.mp4');
    return { s, cacheDir };
  }

  it('stitches the best moments of two sources in one run, captioned for three seconds, and says how far it got', async () => {
    const clips = [clip(a, 2, 8, 3, 'kill', 2), clip(wide, 1, 5, 2, 'head'), clip(a, 12, 16, 1)];
    const { s, cacheDir } = await reelStore(clips);
    s.setReel({ count: 2, captions: true, crossfade: false });
    const steps: number[] = [];
    const results = await new Promise<Awaited<ReturnType<ExportStore['saveAllClips']>>>((resolve) => {
      const timer = setInterval(() => s.progress !== null && steps.push(s.progress), 20);
      void s.saveAllClips().then((r) => (clearInterval(timer), resolve(r)));
    });
    expect(results).toEqual([{ videoPath: s.clipsFolder + 'reel.mp4' }]);
    const out = probe(results[0]!.videoPath);
    expect(out.duration).toBeCloseTo(6 + 4, 0);
    expect(out.streams.map((st) => st.codec_type).sort()).toEqual(['audio', 'video']);
    // The second source (640x360, 30 fps) is fitted into the first's frame.
    expect(runTool('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height,r_frame_rate', '-of', 'csv=p=0', results[0]!.videoPath]).trim()).toBe('320,240,25/1');
    // Reel frame n is source frame 50 + n of a (25 fps from 2 s): covered by the caption at 1 s, clean at 4 s.
    expect(framePsnr(results[0]!.videoPath, 25, a, 75)).toBeLessThan(30);
    expect(framePsnr(results[0]!.videoPath, 100, a, 150)).toBeGreaterThan(30);
    expect(Math.max(...steps)).toBe(2);
    expect(readdirSync(cacheDir + 'Quilldrake/temp-clips').filter((f) => f.startsWith('reel-'))).toEqual([]);
    expect(readdirSync(s.clipsFolder)).toEqual(['reel.mp4']);
  }, 120_000);

  it('crossfades picture and sound: the reel is shorter by each fade', async () => {
    const { s } = await reelStore([clip(a, 2, 6, 1), clip(a, 10, 14, 1), clip(a, 15, 19, 1)]);
    s.setReel({ captions: false, crossfade: true });
    const results = await s.saveAllClips();
    expect(results[0]!.error).toBeUndefined();
    // Fades of 12 frames at 25 fps (0.48 s), within a frame each.
    expect(Math.abs(probe(results[0]!.videoPath).videoDuration - (12 - 2 * 0.48))).toBeLessThanOrEqual(2 / 25 + 1e-6);
  }, 120_000);

  it('makes a long reel in batches joined by stream copy, crossfading inside each batch only, and leaves no scratch file', async () => {
    const clips = Array.from({ length: 7 }, (_, i) => clip(a, 1 + i * 2.5, 2.5 + i * 2.5, 1));
    const { s, cacheDir } = await reelStore(clips);
    s.setReel({ captions: true, crossfade: true });
    const results = await s.saveAllClips();
    expect(results[0]!.error).toBeUndefined();
    // Six moments of 1.5 s with five fades of 0.48 s, then one: a frame each at most.
    expect(Math.abs(probe(results[0]!.videoPath).videoDuration - (7 * 1.5 - 5 * 0.48))).toBeLessThanOrEqual(6 / 25 + 1e-6);
    expect(readdirSync(cacheDir + 'Quilldrake/temp-clips').filter((f) => f.startsWith('reel-'))).toEqual([]);
  }, 120_000);

  it.each([
    ['a temporary folder whose path has a quote, with captions on', "quill-reel-o'cache-", true, /Captions cannot be drawn: the temporary folder .* turn captions off/],
    ['no moment scoring enough', 'quill-reel-cache-', false, /no moment scores at least 9/],
  ])('%s: a clear error and no file', async (_name, prefix, captions, error) => {
    const cacheDir = tempFolder(prefix);
    const { s } = await reelStore([clip(a, 2, 6, 1)], cacheDir);
    s.setReel(captions ? { captions: true } : { pick: 'above', minScore: 9 });
    const results = await s.saveAllClips();
    expect(results[0]!.error).toMatch(error);
    expect(readdirSync(s.clipsFolder)).toEqual([]);
  }, 60_000);

  it('never replaces an existing file', async () => {
    const { s } = await reelStore([clip(a, 2, 6, 1)]);
    mkdirSync(s.clipsFolder + 'reel.mp4');
    const results = await s.saveAllClips();
    expect(results[0]!.error).toBe(`Output file already exists at ${s.clipsFolder}reel.mp4`);
    expect(existsSync(s.clipsFolder + 'reel.mp4')).toBe(true);
  }, 60_000);
});
