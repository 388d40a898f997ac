// Status bar and stats graph: the three-piece text, when the bar shows, the view
// switch, the graph's series and a click on a point seeking the player.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, inGallery, openGallery, videoReady } from './harness';

const suite = browserSuite({ beforeAll, afterAll });
const PATH = '/home/user/Videos/ranked match 1.webm';

describe('status bar', () => {
  test.each([
    // progress, state, speed, clips, text
    [0, 'ready', 0, 0, 'Pending. '],
    [100, 'done', 0, 1, 'Done, 1 clip found.'],
    [30, 'stopped', 0, 0, 'Stopped, 30% done. 0 clips found.'],
    [45.2, 'started', 3.24, 2, 'Processing @ 3.2x speed, 45% done. 2 clips found.'],
  ])('progress %s, state %s, speed %s, %i clips: "%s"', async (progress, state, speed, clips, text) => {
    const { page } = await openGallery(suite.browser, suite.url, 'inputs');
    // The gallery's video gives its input its own duration when it loads: set the test's after that.
    await videoReady(page);
    await inGallery(page, `(() => {
      const input = root.inputs.list[0];
      input.progress = ${progress};
      input.metadata = { duration: 600, videoWidth: 1920, videoHeight: 1080 };
      root.inputs.publish();
      root.processing.state = '${state}';
      // The speed is the video covered per second of the gallery's clock since the job began.
      root.processing.processingStartTime = ${speed} > 0 ? now - (${progress} / 100) * 600 * 1000 / ${speed} : now;
      root.clips.replaceClips(Array.from({ length: ${clips} }, (_, i) => ({ start: i, end: i + 1, type: 'kill', triggerTime: i, inputPath: '${PATH}' })));
    })()`);
    expect(await page.locator('.status-text').textContent()).toBe(text);
    const fill = await page.locator('.status-fill').evaluate((el) => [(el as HTMLElement).style.width, (el as HTMLElement).style.opacity]);
    expect(fill).toEqual([progress + '%', progress === 100 ? '0.25' : '1']);
    // the estimate stands in its own element, only while processing
    expect(await page.locator('.status-eta').count()).toBe(state === 'started' ? 1 : 0);
    if (state === 'started') expect(await page.locator('.status-eta').textContent()).toBe('about 2 min left');
    await page.close();
  });

  test('"No input selected"; hidden while ready with no duration; fills animate over one sample interval', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    expect(await page.locator('.status-bar').count()).toBe(0);
    await inGallery(page, `root.processing.state = 'started'`);
    expect(await page.locator('.status-text').textContent()).toBe('No input selected');
    for (const [rate, ms] of [[0.5, '1000ms'], [10, '100ms']] as const) {
      await inGallery(page, `root.processing.setSamplesPerSecondText('${rate}')`);
      expect(await page.locator('.status-fill').evaluate((el) => (el as HTMLElement).style.transition)).toContain(`width ${ms} linear`);
    }
    await page.close();
  });
});

describe('view switch and stats graph', () => {
  test('no switch without stat trackers, and the rows show even when the view was left on the graph', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'stats');
    await videoReady(page);
    expect(await page.locator('.view-switch').count()).toBe(1);
    expect(await page.locator('.stats-graph').count()).toBe(1);
    await inGallery(page, `root.configs.selectConfig('apex')`);
    expect(await page.locator('.view-switch').count()).toBe(0);
    expect(await page.locator('.timeline-row').count()).toBe(3);
    await inGallery(page, `root.configs.selectConfig('valorant')`);
    expect(await page.locator('.stats-graph').count()).toBe(1);
    await page.getByRole('radio', { name: 'Clips Timeline' }).click();
    expect(await page.locator('.timeline-row').count()).toBe(3);
    expect(await page.getByRole('radio', { name: 'Clips Timeline' }).getAttribute('aria-checked')).toBe('true');
    await page.close();
  });

  test('one series per stat tracker of the input, named and coloured from chartOptions; a point click seeks to the next sample', async () => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'stats');
    await videoReady(page);
    await page.waitForSelector('.stats-graph .apexcharts-legend-text');
    expect(await page.locator('.apexcharts-legend-text').allTextContents()).toEqual(['Kills', 'Score', 'gone']);
    const colours = await page.locator('span.apexcharts-legend-marker path').evaluateAll((els) => els.map((e) => e.getAttribute('fill')!));
    expect(colours.map((c) => c.toLowerCase())).toEqual(['#ff4560', '#008ffb', '#00e396']);
    // points of "Kills" are 5 s apart; the fourth is at 15 s
    const marker = page.locator('.apexcharts-series[seriesName="Kills"] .apexcharts-marker').nth(3);
    // The chart animates its first draw: click once the point has stopped moving.
    let last = '';
    await expect
      .poll(async () => {
        const box = JSON.stringify(await marker.boundingBox());
        const settled = box === last;
        last = box;
        return settled;
      }, { intervals: [250] })
      .toBe(true);
    await marker.click({ force: true });
    await expect.poll(() => page.evaluate(() => document.querySelector('video')!.currentTime)).toBe(15.5);
    expect(await page.evaluate(() => document.querySelector('video')!.paused)).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('steps with a labelled value axis and a time axis; an ignored reading is a cross that does not stretch the axis', async () => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'stats-ignored');
    await videoReady(page);
    await page.waitForSelector('.stats-graph .apexcharts-legend-text');
    const config = () =>
      page.evaluate(() => {
        const w = (window as any).Apex._chartInstances[0].chart.w;
        return { curve: w.config.stroke.curve, yaxis: w.config.yaxis.map((y: any) => [y.seriesName, y.show, y.max]), types: w.config.series.map((s: any) => s.type) };
      });
    const c = await config();
    expect(c.curve.slice(0, 3)).toEqual(['stepline', 'stepline', 'stepline']);
    expect(c.types).toEqual(['area', 'area', 'area', 'scatter']);
    // the score's axis ends at a round value just above its highest (1,690), not at the ignored 6,000,750
    const score = c.yaxis.find((y: [string, boolean, number]) => y[0] === 'Score');
    expect(score[1]).toBe(true);
    expect(score[2]).toBeLessThanOrEqual(2000);
    expect(await page.locator('.apexcharts-yaxis-title-text').allTextContents()).toEqual(expect.arrayContaining(['Kills', 'Score']));
    expect(await page.locator('.apexcharts-xaxis-title-text').textContent()).toBe('Video time');
    expect(await page.locator('.apexcharts-legend-text').allTextContents()).toContain('Score (ignored)');
    // one cross, drawn at the axis' top edge
    const mark = await page.evaluate(() => (window as any).Apex._chartInstances[0].chart.w.config.series[3].data);
    expect(mark).toEqual([{ x: 27000, y: score[2] }]);
    expect(await page.locator('.apexcharts-scatter-series .apexcharts-marker').count()).toBeGreaterThan(0);
    // a click on the cross goes to that reading's sample (27 s, a quarter sample in)
    await page.waitForTimeout(900); // the first draw animates
    await page.locator('.apexcharts-scatter-series .apexcharts-series-markers-wrap .apexcharts-marker').first().click({ force: true });
    await expect.poll(() => page.evaluate(() => document.querySelector('video')!.currentTime)).toBeCloseTo(27.125, 3);
    expect(errors).toEqual([]);
    await page.close();
  });

  test.each([
    [4000, /^\d:\d\d:\d\d$/],
    [600, /^\d\d:\d\d$/],
  ])('an input of %i s labels the time axis like %s', async (duration, pattern) => {
    const { page } = await openGallery(suite.browser, suite.url, 'stats');
    await videoReady(page); // its loaded metadata would replace the duration set below
    await inGallery(page, `(root.inputs.list[0].metadata = { duration: ${duration}, videoWidth: 320, videoHeight: 180 }, root.inputs.publish())`);
    await expect
      .poll(() => page.locator('.apexcharts-xaxis-label').evaluateAll((els) => els.some((e) => /:/.test(e.textContent ?? ''))))
      .toBe(true);
    await expect.poll(() => page.evaluate(() => (window as any).Apex._chartInstances[0].chart.w.config.xaxis.max)).toBe(duration * 1000);
    await page.waitForTimeout(500); // the in-place update animates the axis
    const labels = (await page.locator('.apexcharts-xaxis-label').allTextContents()).map((s) => s.trim()).filter(Boolean);
    expect(labels.length).toBeGreaterThan(1);
    for (const label of labels) expect(label).toMatch(pattern);
    await page.close();
  });
});
