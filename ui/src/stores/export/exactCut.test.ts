// Exact cuts against real ffmpeg on H.264 with 4 s keyframe intervals and
// B-frames: the first frame is the source's frame at the clip's start, the
// middle is the source's own frames, the length is right to the frame, the audio
// stays in sync, and the file plays to its end in Chromium and GStreamer.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Clip } from '../../domain/clips/clip';
import { addLogSink } from '../../support/log';
import { createNodeShell } from '../../shell/node';
import { ExportStore } from './exportStore';
import { closeChromium, playInChromium } from '../../testing/chromium';
import { executableFolder, framePsnr, makeVideo, playThroughGstreamer, probe, soundOnsets, tempFolder, removeTempFolders } from '../../testing/media';

const FPS = 30;
let source: string;
let mpeg4: string;
let bin: string;
const logs: string[] = [];
let removeSink: () => void;

beforeAll(() => {
  const media = tempFolder('quill-exact-');
  bin = executableFolder();
  source = makeVideo(media + 'long gop.mp4', { seconds: 40, fps: FPS, gopSeconds: 4, beepsAt: [13, 25], extra: ['-preset', 'veryfast'] });
  mpeg4 = makeVideo(media + 'old.mp4', { seconds: 12, fps: FPS, gopSeconds: 4, extra: ['-c:v', 'mpeg4'] });
  removeSink = addLogSink((_, line) => logs.push(line));
}, 120_000);

afterAll(async () => {
  removeTempFolders();
  removeSink?.();
  await closeChromium();
});

async function exportExact(clip: Clip): Promise<string> {
  const shell = createNodeShell({ executableDir: bin, dataDir: tempFolder('quill-data-'), cacheDir: tempFolder('quill-cache-') });
  const store = new ExportStore(shell, () => [clip], { idleDelayMs: 0 });
  await store.load();
  store.setClipsFolder(tempFolder('quill-clips-'));
  store.setCutMode('exact');
  const [result] = await store.saveAllClips();
  expect(result.error).toBeUndefined();
  return result.videoPath;
}

describe('exact cuts', () => {
  it('re-encodes only around the cut points and keeps picture, length and sound in place', async () => {
    // Keyframes at 0, 4, 8 ... s: 10.5..12 and 28..28.3 are re-encoded, 12..28 copied.
    const clip: Clip = { inputPath: source, start: 10.5, end: 28.3, type: 'kill', triggerTime: 13 };
    const out = await exportExact(clip);
    expect(Math.abs(probe(out).videoDuration - 17.8)).toBeLessThanOrEqual(1 / FPS + 1e-6);
    expect(framePsnr(out, 0, source, 315)).toBeGreaterThan(40);
    expect(framePsnr(out, 45, source, 360)).toBe(Infinity); // first copied frame, bit-exact
    expect(framePsnr(out, 524, source, 839)).toBeGreaterThan(40); // inside the re-encoded end
    const onsets = soundOnsets(out).filter((t) => t < 17.7); // the last is the end of the file
    expect(onsets).toHaveLength(2);
    expect(Math.abs(onsets[0] - 2.5)).toBeLessThanOrEqual(0.02);
    expect(Math.abs(onsets[1] - 14.5)).toBeLessThanOrEqual(0.02);
    expect(await playInChromium(out)).toMatchObject({ ended: true });
    expect(() => playThroughGstreamer(out)).not.toThrow();
    expect(logs.some((l) => l.includes('Exact cut not possible'))).toBe(false);
  }, 120_000);

  it('re-encodes a clip that lies within one keyframe interval from its exact start', async () => {
    const out = await exportExact({ inputPath: source, start: 13.2, end: 15.1, type: 'kill', triggerTime: 14 });
    expect(Math.abs(probe(out).videoDuration - 1.9)).toBeLessThanOrEqual(1 / FPS + 1e-6);
    expect(framePsnr(out, 0, source, 396)).toBeGreaterThan(40);
  }, 60_000);

  it('falls back to re-encoding a codec it cannot join, and says so', async () => {
    const out = await exportExact({ inputPath: mpeg4, start: 5.5, end: 9, type: 'kill', triggerTime: 6 });
    expect(logs).toContain(`[export] Exact cut not possible for ${mpeg4} (video codec mpeg4 (only H.264 can be joined)); re-encoding the clip`);
    expect(Math.abs(probe(out).videoDuration - 3.5)).toBeLessThanOrEqual(1 / FPS + 1e-6);
    expect(framePsnr(out, 0, mpeg4, 165)).toBeGreaterThan(30);
  }, 60_000);
});
