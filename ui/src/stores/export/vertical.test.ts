// Vertical clips against real ffmpeg: a marker of the source must land where the
// 9:16 window and the inset put it in the 1080x1920 output.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Clip } from '../../domain/clips/clip';
import { createNodeShell } from '../../shell/node';
import type { Shell } from '../../shell/api';
import { ExportStore } from './exportStore';
import { executableFolder, firstGreyFrame, framePsnr, makeMarkerVideo, probe, runTool, tempFolder, removeTempFolders } from '../../testing/media';
import { verticalFilter, verticalWindow } from '../../domain/export/vertical';

let source: string;
let bin: string;

// 640x360 source: the 9:16 window is 202 px wide; centred it covers x 219..421.
const CENTRE_MARK = { x: 300, y: 160, w: 40, h: 40, grey: 255 }; // inside the centred window
const LEFT_MARK = { x: 40, y: 160, w: 40, h: 40, grey: 255 }; // inside the left window only
const SCORE = { x: 500, y: 20, w: 100, h: 30, grey: 128 }; // a "score" outside every window position but the right
const SCORE_REGION = { left: 480 / 640, top: 10 / 360, width: 140 / 640, height: 50 / 360 };

afterAll(() => removeTempFolders());

beforeAll(() => {
  source = makeMarkerVideo(tempFolder('quill-vertical-') + 'wide.mp4', 6, [CENTRE_MARK, LEFT_MARK, SCORE]);
  bin = executableFolder();
}, 60_000);

function shellWithStore(): Shell {
  return createNodeShell({ executableDir: bin, dataDir: tempFolder('quill-data-'), cacheDir: tempFolder('quill-cache-') });
}

async function exportVertical(shell: Shell, setup: (s: ExportStore) => void, configId = 'cfg'): Promise<string> {
  const clip: Clip = { inputPath: source, start: 1, end: 3, type: 'kill', triggerTime: 2 };
  const store = new ExportStore(shell, () => [clip], { idleDelayMs: 0, configId: () => configId, insetRegion: () => SCORE_REGION });
  await store.load();
  store.setClipsFolder(tempFolder('quill-clips-'));
  setup(store);
  const [result] = await store.saveAllClips();
  expect(result.error).toBeUndefined();
  return result.videoPath;
}

/** Where a source point lands in the output for a window. */
function mapped(window: { x: number; y: number; w: number; h: number }, x: number, y: number): [number, number] {
  return [((x - window.x) * 1080) / window.w, ((y - window.y) * 1920) / window.h];
}

describe('vertical clips', () => {
  it('keeps the centred 9:16 window at 1080x1920 with the sound', async () => {
    const out = await exportVertical(shellWithStore(), (s) => s.setVertical(true));
    const info = probe(out);
    expect(info.streams.find((st) => st.codec_type === 'video')).toMatchObject({ codec_name: 'h264' });
    expect(info.streams.some((st) => st.codec_type === 'audio')).toBe(true);
    expect(info.videoDuration).toBeCloseTo(2, 1);
    const frame = firstGreyFrame(out, 1080, 1920);
    const win = verticalWindow(640, 360, 0.5);
    expect(frame.at(...mapped(win, 320, 180))).toBeGreaterThan(230); // centre mark
    expect(frame.at(...mapped(win, 240, 100))).toBeLessThan(30); // black around it
  }, 60_000);

  it('moves the window per configuration and remembers it', async () => {
    const shell = shellWithStore();
    const out = await exportVertical(shell, (s) => {
      s.setVertical(true);
      s.setVerticalPosition(0);
    }, 'left-config');
    const frame = firstGreyFrame(out, 1080, 1920);
    const win = verticalWindow(640, 360, 0);
    expect(frame.at(...mapped(win, 60, 180))).toBeGreaterThan(230); // left mark
    const again = new ExportStore(shell, () => [], { configId: () => 'left-config' });
    await again.load();
    expect([again.vertical, again.verticalPosition]).toEqual([true, 0]);
    const other = new ExportStore(shell, () => [], { configId: () => 'other' });
    await other.load();
    expect(other.verticalPosition).toBe(0.5);
  }, 60_000);

  it('places the first trigger region as an inset above the window', async () => {
    const out = await exportVertical(shellWithStore(), (s) => {
      s.setVertical(true);
      s.setVerticalInset(true);
    });
    const frame = firstGreyFrame(out, 1080, 1920);
    // The score box (source x 500..600, y 20..50) scaled into the 1000 px wide inset at (40, 48).
    const scale = 1000 / 140;
    const [sx, sy] = [40 + (550 - 480) * scale, 48 + (35 - 10) * scale];
    expect(Math.abs(frame.at(sx, sy) - 128)).toBeLessThan(20);
    const win = verticalWindow(640, 360, 0.5);
    expect(frame.at(...mapped(win, 320, 180))).toBeGreaterThan(230); // the window is still there
  }, 60_000);

  it('shows a rotated phone recording upright', async () => {
    // 640x360 coded, displayed rotated by 90 degrees: upright it is 360x640, already 9:16.
    const dir = tempFolder('quill-rotated-');
    const phone = dir + 'phone é.mp4';
    runTool('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-i', source, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', phone]);
    const upright = dir + 'upright.mp4';
    runTool('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-ss', '1', '-i', phone, '-frames:v', '1', '-vf', 'scale=1080:1920:flags=lanczos', '-c:v', 'libx264', '-crf', '10', upright]);
    const clip: Clip = { inputPath: phone, start: 1, end: 3, type: 'kill', triggerTime: 2 };
    const store = new ExportStore(shellWithStore(), () => [clip], { idleDelayMs: 0 });
    await store.load();
    store.setClipsFolder(dir);
    store.setVertical(true);
    const [result] = await store.saveAllClips();
    expect(result.error).toBeUndefined();
    expect(firstGreyFrame(result.videoPath, 1080, 1920).width).toBe(1080);
    expect(framePsnr(result.videoPath, 0, upright, 0)).toBeGreaterThan(30);
  }, 60_000);

  it.each([
    ['wide 16:9', 1920, 1080, 0.5, { x: 656, y: 0, w: 608, h: 1080 }],
    ['wide, right edge', 1920, 1080, 1, { x: 1312, y: 0, w: 608, h: 1080 }],
    ['already 9:16', 1080, 1920, 0.5, { x: 0, y: 0, w: 1080, h: 1920 }],
    ['narrower than 9:16', 720, 1920, 0.5, { x: 0, y: 320, w: 720, h: 1280 }],
    ['position out of range', 1920, 1080, 7, { x: 1312, y: 0, w: 608, h: 1080 }],
  ])('window of a %s frame', (_, w, h, position, expected) => {
    expect(verticalWindow(w, h, position)).toEqual(expected);
  });

  it('leaves out an inset whose region is empty', () => {
    expect(verticalFilter(1920, 1080, 0.5, { left: 0.5, top: 0.5, width: 0, height: 0.1 })).toBe('[0:v]crop=608:1080:656:0,scale=1080:1920:flags=lanczos,setsar=1[v]');
  });
});
