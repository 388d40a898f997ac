// The preview asks processing's own code for its reading: the request is the
// one processing sends for the selected input (same crop, filter, hints,
// sampling rate and fast decode) with the player's time, and what comes back is
// what the overlays draw. Without the backend (the in-memory shell) the
// interface reads the player's frame itself.
import { afterEach, describe, expect, it } from 'vitest';
import { makeApp } from '../../testing/app';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import { makeImage, type JobConfig } from '../../domain';
import type { JobRequest } from '../../shell/api';
import { PreviewLoop } from './previewLoop';

const SCORE = {
  id: 'score', title: 'Score', enabled: true,
  cropFunction: { x: 10, xUnit: '%', y: 5, yUnit: '%', width: 20, widthUnit: '%', height: 10, heightUnit: '%' },
  filters: [{ type: 'adaptive-threshold', text: 'darker', k: 0.15 }],
  ai: { type: 'ocr', characters: '0123456789', layout: 'line' },
  parser: { type: 'stat-tracker', regex: '\\d+' },
};

let logs: CapturedLog | null = null;
afterEach(() => logs?.stop());

async function started() {
  const t = makeApp({ configs: [{ id: 'game', title: 'Game', triggers: [SCORE] }] });
  t.shell.files.set('/v/a.mp4', 'video bytes');
  await t.app.start();
  await t.app.configs.selectConfig('game');
  await t.app.inputs.addInput({ path: '/v/a.mp4', metadata: { duration: 60, videoWidth: 640, videoHeight: 360 } });
  return t;
}

describe('live preview', () => {
  it("shows processing's reading of the sample at the player's time", async () => {
    const t = await started();
    t.app.processing.setFastDecode(false);
    const asked: { request: JobRequest; time: number }[] = [];
    // 2 x 1 pixels: black, white.
    const rgba = btoa(String.fromCharCode(0, 0, 0, 255, 255, 255, 255, 255));
    t.shell.backend.preview = (request, time) => {
      asked.push({ request, time });
      return { frameNum: 24, timestamp: 12, results: [{ triggerId: 'score', value: '0025800\n', confidence: 0.91, image: { width: 2, height: 1, rgba } }] };
    };
    const loop = new PreviewLoop(t.app);
    const trigger = t.app.configs.selectedTriggers[0]!;
    await loop.pass([trigger], makeImage(640, 360), 12.3);

    expect(asked).toHaveLength(1);
    const request = asked[0]!.request as unknown as JobConfig;
    expect(asked[0]!.time).toBe(12.3);
    expect([request.inputVideo, request.samplesPerSecond, request.fastDecode]).toEqual(['/v/a.mp4', 2, false]);
    expect(request.triggers.map((e) => [e.id, e.filters, e.ocr, e.cropFunction.xPercent])).toEqual([
      ['score', [{ _type: 'adaptive', text: 'darker', method: 'sauvola', windowPercent: 100, k: 0.15 }], { characters: '0123456789', layout: 'line' }, 10],
    ]);
    expect(trigger.recognizedText).toEqual({ text: '0025800\n', matched: true, confidence: 0.91 });
    expect([trigger.filteredImage.width, trigger.filteredImage.height, Array.from(trigger.filteredImage.data)]).toEqual([2, 1, [0, 0, 0, 255, 255, 255, 255, 255]]);
  });

  it("reads the player's frame itself when the backend cannot preview, and says so once", async () => {
    const t = await started();
    logs = captureLog();
    const loop = new PreviewLoop(t.app);
    const trigger = t.app.configs.selectedTriggers[0]!;
    // A readable recognizer stand-in: the OCR service answers every image with "42".
    trigger.ocr = { recognize: async () => '42' };
    await loop.pass([trigger], makeImage(640, 360), 3);
    await loop.pass([trigger], makeImage(640, 360), 3.5);
    expect(t.shell.calls.filter((c) => c === 'preview_frame')).toHaveLength(1);
    expect(trigger.recognizedText).toMatchObject({ text: '42', matched: true });
    // The crop of the player's frame, enlarged as processing enlarges it, then filtered.
    expect(trigger.filteredImage.width).toBeGreaterThan(0);
    expect(logs.texts('warn').filter((line) => line.startsWith('[preview]'))).toHaveLength(1);
    // An edited trigger is a new request: the backend is asked again.
    trigger.cropFunction.x = 12;
    await loop.pass([trigger], makeImage(640, 360), 3.5);
    expect(t.shell.calls.filter((c) => c === 'preview_frame')).toHaveLength(2);
  });

  it('a match adds one clip per moment: tuning the trigger on the paused frame (its id typed, its filter changed) adds none', async () => {
    const t = await started();
    const loop = new PreviewLoop(t.app);
    const trigger = t.app.configs.selectedTriggers[0]!;
    trigger.ocr = { recognize: async () => '42' };
    await loop.pass([trigger], makeImage(640, 360), 3);
    for (const id of ['s', 'sc', 'score-2']) {
      trigger.id = id;
      await loop.pass([trigger], makeImage(640, 360), 3);
    }
    expect(t.app.clips.clips.map((c) => [c.type, c.triggerTime, c.score])).toEqual([['score', 3, 1]]);
    // the video moved on: a new moment
    await loop.pass([trigger], makeImage(640, 360), 9);
    expect(t.app.clips.clips.map((c) => [c.type, c.triggerTime])).toEqual([['score', 3], ['score-2', 9]]);
  });
});
