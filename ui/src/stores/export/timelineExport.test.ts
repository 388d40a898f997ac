// Timelines written after a real export: the files editors open are valid XML
// (xmllint), the MLT project renders with Debian's melt to the clips' frames,
// the times are the exported ones (a stream copy starts at its keyframe), and a
// source without video gives a clear error and no file.
import { existsSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Clip } from '../../domain/clips/clip';
import { createNodeShell } from '../../shell/node';
import { ExportStore } from './exportStore';
import { closestFrame, executableFolder, frameCount, makeVideo, runTool, tempFolder, removeTempFolders } from '../../testing/media';
import { fileUrl, TIMELINE_FORMATS, xmlText } from '../../domain/timeline/timelineClip';

let pal: string;
let ntsc: string;
let audioOnly: string;
let bin: string;

afterAll(() => removeTempFolders());

beforeAll(() => {
  const media = tempFolder('quill-timeline-');
  pal = makeVideo(media + "it's é.mp4", { seconds: 20, fps: 25, gopSeconds: 2 });
  ntsc = makeVideo(media + 'ntsc.mp4', { seconds: 12, rate: '30000/1001', fps: 30000 / 1001, gopSeconds: 2 });
  audioOnly = media + 'voice.mp4';
  runTool('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=duration=8', '-c:a', 'aac', audioOnly]);
  bin = executableFolder();
}, 120_000);

async function exportWithTimelines(clips: Clip[]): Promise<ExportStore> {
  const shell = createNodeShell({ executableDir: bin, dataDir: tempFolder('quill-data-'), cacheDir: tempFolder('quill-cache-') });
  const store = new ExportStore(shell, () => clips, { idleDelayMs: 0, triggerTitle: (id) => ({ kill: 'Kill', score: 'Score' })[id] ?? id });
  await store.load();
  store.setClipsFolder(tempFolder('quill-clips-'));
  store.setCombineClips(false);
  store.setTimelineFormats(TIMELINE_FORMATS);
  await store.saveAllClips();
  return store;
}

const clip = (inputPath: string, start: number, end: number, type = 'kill'): Clip => ({ inputPath, start, end, type, triggerTime: start + 0.5 });

describe('timeline export', () => {
  it('describes the exported clips in every format, and the MLT project renders to their frames', async () => {
    const store = await exportWithTimelines([clip(pal, 3.3, 6.1), clip(ntsc, 2.5, 5.5, 'score'), clip(pal, 12, 15)]);
    const folder = store.clipsFolder;
    const names = store.results.map((r) => r.videoPath.slice(folder.length));
    expect(store.results.filter((r) => r.error)).toEqual([]);
    expect(names).toEqual([
      "it's é-kill-1.mp4", 'ntsc-score-1.mp4', "it's é-kill-2.mp4",
      'timeline.csv', "timeline-it's é.mp4.edl", 'timeline-ntsc.mp4.edl', 'timeline.fcpxml', 'timeline.mlt', 'chapters.txt',
    ]);

    // Stream copies start at the keyframe before: 2 s, and 60 frames of 29.97 fps = 2.002 s.
    expect(readFileSync(folder + 'timeline.csv', 'utf8')).toBe(
      `input,trigger,start,end,triggerTime\r\n${pal},kill,2,6.1,3.8\r\n${ntsc},score,2.002,5.5,3\r\n${pal},kill,12,15,12.5\r\n`,
    );
    expect(readFileSync(folder + 'chapters.txt', 'utf8')).toBe('00:00 Kill\n00:04 Score\n00:07 Kill\n');
    expect(readFileSync(folder + 'timeline-ntsc.mp4.edl', 'utf8')).toContain('FCM: DROP FRAME');
    expect(readFileSync(folder + "timeline-it's é.mp4.edl", 'utf8')).toContain('001  AX       AA/V  C        00:00:02:00 00:00:06:03 00:00:00:00 00:00:04:03');

    for (const file of ['timeline.fcpxml', 'timeline.mlt']) runTool('xmllint', ['--noout', folder + file]);
    const fcpxml = readFileSync(folder + 'timeline.fcpxml', 'utf8');
    expect(fcpxml).toContain('frameDuration="1001/30000s"');
    expect(fcpxml).toContain(`src="${xmlText(fileUrl(pal))}"`);
    expect(fcpxml).toContain('<asset-clip ref="r2" name="it&apos;s é.mp4 Kill" offset="0s" start="2s" duration="103/25s" tcFormat="NDF">');

    // melt renders the project at the first source's 25 fps: 4.1 s + 3.5 s + 3 s.
    const rendered = folder + 'render.mp4';
    runTool('melt', ['-silent', folder + 'timeline.mlt', '-consumer', `avformat:${rendered}`, 'vcodec=libx264', 'preset=ultrafast', 'an=1', 'real_time=-1']);
    const expected = (153 - 50) + (138 - 50) + (375 - 300);
    expect(frameCount(rendered)).toBe(expected);
    expect(closestFrame(rendered, 0, pal, [48, 49, 50, 51, 52])).toBe(50);
    expect(closestFrame(rendered, 103 + 88, pal, [298, 299, 300, 301, 302])).toBe(300);
  }, 180_000);

  it('gives a clear error for a source without video and writes no timeline', async () => {
    const store = await exportWithTimelines([clip(audioOnly, 1, 3)]);
    const timelines = store.results.slice(1);
    expect(timelines).toHaveLength(TIMELINE_FORMATS.length);
    for (const r of timelines) {
      expect(r.error).toBe(`${audioOnly} has no video stream`);
      expect(existsSync(r.videoPath)).toBe(false);
    }
  }, 60_000);
});
