// Input list and player: row texts, removal, clearing, the player's visibility
// and metadata, frame stepping.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, inGallery, openGallery, videoReady } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

describe('input rows', () => {
  test.each([
    // progress, state, clips of the input, status text
    [undefined, 'ready', 0, 'Pending'],
    [0, 'started', 0, 'Pending'],
    [45.2, 'started', 2, 'Processing 45%, 2 clips'],
    [45.6, 'stopped', 0, 'Stopped 46%'],
    [30, 'stopped', 1, 'Stopped 30%, 1 clip'],
    [100, 'done', 0, 'Done, no clips'],
    [100, 'done', 1, 'Done, 1 clip'],
    [100, 'started', 3, 'Done, 3 clips'],
  ])('progress %s in state %s with %i clips reads "%s"', async (progress, state, clips, text) => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'inputs');
    await inGallery(page, `(() => {
      const input = root.inputs.list[0];
      input.progress = ${JSON.stringify(progress ?? null)} ?? undefined;
      root.inputs.publish();
      root.processing.state = '${state}';
      root.clips.replaceClips(Array.from({ length: ${clips} }, (_, i) => ({ start: i, end: i + 1, type: 'kill', triggerTime: i, inputPath: input.path })));
    })()`);
    expect(await page.locator('.input-row >> nth=0').locator('.input-status').textContent()).toBe(text);
    const fill = page.locator('.input-row >> nth=0').locator('.input-fill');
    const opacity = await fill.evaluate((el) => (el as HTMLElement).style.opacity);
    expect(opacity).toBe((progress ?? 0) >= 100 ? '0' : '0.1');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('rows show the file name, select on click, remove on hover without selecting', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'inputs');
    const names = await page.locator('.input-name').allTextContents();
    expect(names).toEqual(['ranked match 1.webm', 'duo-session.webm', 'late night stream.webm']);
    await expect.poll(() => page.locator('.input-row >> nth=1').locator('.input-remove').isVisible()).toBe(false);
    await page.locator('.input-row >> nth=1').hover();
    await page.locator('.input-row >> nth=1').locator('.input-remove').click();
    expect(await page.locator('.input-name').allTextContents()).toEqual(['ranked match 1.webm', 'late night stream.webm']);
    expect(await inGallery(page, 'root.inputs.selected.path')).toBe('/home/user/Videos/ranked match 1.webm');
    await page.locator('.input-row >> nth=1').click();
    expect(await page.locator('.input-row.selected .input-name').textContent()).toBe('late night stream.webm');
    await page.close();
  });

  test('"Clear all inputs" asks first and clears only on yes', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'inputs');
    const questions: string[] = [];
    let answer = false;
    page.on('dialog', (d) => {
      questions.push(d.message());
      void (answer ? d.accept() : d.dismiss());
    });
    await page.getByRole('button', { name: 'Clear all inputs' }).click();
    await expect.poll(() => questions.length).toBe(1);
    expect(await page.locator('.input-row').count()).toBe(3);
    answer = true;
    await page.getByRole('button', { name: 'Clear all inputs' }).click();
    await expect.poll(() => page.locator('.input-row').count()).toBe(0);
    expect(questions).toEqual(['Are you sure you want to clear all inputs?', 'Are you sure you want to clear all inputs?']);
    expect(await page.getByRole('button', { name: 'Clear all inputs' }).count()).toBe(0);
    await page.close();
  });
});

describe('player', () => {
  test('hidden behind the welcome panel until a video loads; metadata goes into the input', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    expect(await page.locator('.welcome').isVisible()).toBe(true);
    expect(await page.locator('video').isVisible()).toBe(false);
    await inGallery(page, `root.inputs.addInput({ path: '/home/user/Videos/ranked match 1.webm' })`);
    await videoReady(page);
    await expect.poll(() => page.locator('.welcome').count()).toBe(0);
    expect(await page.locator('video').isVisible()).toBe(true);
    await expect.poll(() => inGallery(page, 'root.inputs.inputs[0].metadata')).toEqual({ duration: 120, videoWidth: 320, videoHeight: 180 });
    const attrs = await page.locator('video').evaluate((v: HTMLVideoElement) => [v.muted, v.controls, v.autoplay, v.crossOrigin]);
    expect(attrs).toEqual([true, true, false, 'anonymous']);
    await page.close();
  });

  test('a video the player cannot decode leaves the player hidden and the input without metadata', async () => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'empty');
    // The media server has no such file.
    await inGallery(page, `root.inputs.addInput({ path: '/v/broken.webm' })`);
    await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement).error !== null, null, { timeout: 10_000 });
    expect(await page.locator('video').isVisible()).toBe(false);
    expect(await page.locator('.welcome').isVisible()).toBe(true);
    expect(await inGallery(page, 'root.inputs.inputs[0].metadata ?? null')).toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });

  test('"." steps forward 1/60 s paused; "," in a text field does not move the player', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'inputs');
    await videoReady(page);
    await page.evaluate(() => {
      const v = document.querySelector('video')!;
      v.currentTime = 10;
      return new Promise((ok) => v.addEventListener('seeked', ok, { once: true }));
    });
    await page.locator('.config-select').focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press('.');
    const t = await page.evaluate(() => [document.querySelector('video')!.currentTime, document.querySelector('video')!.paused]);
    expect(t[0]).toBeCloseTo(10.05, 5);
    expect(t[1]).toBe(true);
    await page.locator('#samples-per-second').focus();
    await page.keyboard.press(',');
    expect(await page.evaluate(() => document.querySelector('video')!.currentTime)).toBeCloseTo(10.05, 5);
    await page.close();
  });
});
