// Figures, not assertions: printed as "ui-views <name> <value> (<ratio> x reference)".
import { test, beforeAll, afterAll } from 'vitest';
import type { Page } from 'playwright-core';
import { browserSuite, openGallery, videoReady } from '../../ui/tests/harness';

const suite = browserSuite({ beforeAll, afterAll });
const PATH = '/home/user/Videos/ranked match 1.webm';
const RUNS = 5;

function median(values: number[]) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

/** Milliseconds from handing the clips to the model until the frame after the render. */
async function firstRender(page: Page, count: number): Promise<number> {
  return page.evaluate(
    ({ count, path }) =>
      new Promise<number>((done) => {
        const { model, runInAction } = (window as any).demo;
        const list = [];
        for (let i = 0; i < count; i++) list.push({ start: i * 30, end: i * 30 + 6, type: ['kill', 'knock'][i % 2], triggerTime: i * 30 + 3, inputPath: path });
        const t0 = performance.now();
        runInAction(() => (model.clips.list = list));
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
      }),
    { count, path: PATH },
  );
}

/** Longest renderer main-thread task (ms) over `seconds` of playback, from a trace. */
async function longestTaskDuringPlayback(page: Page, seconds: number): Promise<number> {
  await videoReady(page);
  await suite.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await page.evaluate(() => document.querySelector('video')!.play());
  await page.waitForTimeout(seconds * 1000);
  await page.evaluate(() => document.querySelector('video')!.pause());
  const trace = JSON.parse((await suite.browser.stopTracing()).toString()) as { traceEvents: any[] };
  const events = trace.traceEvents;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  let longest = 0;
  for (const e of events) {
    if (e.name === 'RunTask' && e.ph === 'X' && e.tid === main?.tid && e.pid === main?.pid) longest = Math.max(longest, e.dur / 1000);
  }
  return longest;
}

test('10,000 clips: first render and playback', async () => {
  const render10: number[] = [];
  const render10k: number[] = [];
  for (let r = 0; r < RUNS; r++) {
    for (const [count, into] of [[10, render10], [10_000, render10k]] as const) {
      const { page } = await openGallery(suite.browser, suite.url, 'clips', { width: 1920, height: 1080 });
      await page.evaluate(() => (window as any).demo.runInAction(() => ((window as any).demo.model.clips.list = [])));
      into.push(await firstRender(page, count));
      await page.close();
    }
  }
  const r10 = median(render10);
  const r10k = median(render10k);
  console.log(`ui-views first-render-10000-clips-ms ${r10k.toFixed(1)} (${(r10k / r10).toFixed(1)} x 10 clips: ${r10.toFixed(1)} ms) median of ${RUNS}`);

  const longest: Record<number, number> = {};
  for (const count of [0, 10_000]) {
    const { page } = await openGallery(suite.browser, suite.url, 'clips', { width: 1920, height: 1080 });
    await page.evaluate(() => (window as any).demo.runInAction(() => ((window as any).demo.model.clips.list = [])));
    if (count) await firstRender(page, count);
    longest[count] = await longestTaskDuringPlayback(page, 6);
    await page.close();
  }
  console.log(
    `ui-views longest-task-during-playback-10000-clips-ms ${longest[10_000].toFixed(1)} (${(longest[10_000] / longest[0]).toFixed(2)} x no clips: ${longest[0].toFixed(1)} ms) over 6 s of playback`,
  );
});
