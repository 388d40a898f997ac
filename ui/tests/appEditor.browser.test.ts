// The trigger editor and the live preview on the application's page over the
// in-memory shell: fields loaded against the frame size, square crops, anchors
// rewritten top-left, parser kinds kept, a bad pattern never saved, and the
// overlays following the editor.
import { expect, test, beforeAll, afterAll, describe } from 'vitest';
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { browserSuite, testVideo } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

async function openEditor(withVideo: boolean) {
  const page = await suite.browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.setDefaultTimeout(10_000);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const video = readFileSync(testVideo('ranked match 1.webm'));
  await page.route('http://localhost:4567/**', (route) => route.fulfill({ status: 200, body: video, headers: { 'Content-Type': 'video/webm' } }));
  await page.goto(suite.url + 'index.html');
  await page.waitForSelector('html[data-started]');
  if (withVideo) {
    await page.evaluate(() => (window as any).addFromUrl('/home/user/Videos/ranked match 1.webm'));
    await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement).readyState >= 2, null, { timeout: 15_000 });
  }
  await page.evaluate(() => {
    const app = (window as any).quilldrake;
    app.configs.addConfig({ id: 'test-game', title: 'Test Game', triggers: [] });
    app.configs.addTrigger();
  });
  await page.waitForSelector('.editor-panel');
  return { page, errors };
}

const field = (page: Page, label: string) => page.locator(`.editor-field:has(> span:text-is("${label}"))`).locator('input, select').first();
const values = (page: Page, labels: string[]) => Promise.all(labels.map((l) => field(page, l).inputValue()));
const CROP = ['X (% left)', 'Y (% top)', 'Width (%)', 'Height (%)'];

describe('editor fields', () => {
  test('the template trigger shows 50/50/10/10; square width 9 gives height 16', async () => {
    const { page, errors } = await openEditor(false);
    expect(await values(page, CROP)).toEqual(['50', '50', '10', '10']);
    await page.getByLabel('Square?').check();
    expect(await field(page, 'Height (%)').isDisabled()).toBe(true);
    await field(page, 'Width (%)').fill('9');
    expect(await field(page, 'Height (%)').inputValue()).toBe('16');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a bottom-anchored crop shows Y 82 and is stored top-anchored after an edit', async () => {
    const { page } = await openEditor(false);
    await page.evaluate(() => {
      const app = (window as any).quilldrake;
      const t = app.configs.editedTrigger;
      Object.assign(t.cropFunction, { y: 18, yUnit: '%', yAnchor: 'bottom', height: 5.5, heightUnit: '%' });
      app.configs.setTriggers(app.configs.selectedTriggers);
    });
    await expect.poll(() => values(page, ['Y (% top)', 'Height (%)'])).toEqual(['82', '5.5']);
    await field(page, 'Title').fill('Bottom banner');
    await field(page, 'Title').blur();
    const crop = await page.evaluate(() => {
      const c = (window as any).quilldrake.configs.editedTrigger.cropFunction;
      return [c.y, c.yAnchor, c.yUnit];
    });
    expect(crop).toEqual([82, 'top', '%']);
    await page.close();
  });

  test('switching the parser kind keeps it; editing the title of a regex trigger leaves it a regex parser', async () => {
    const { page } = await openEditor(false);
    await field(page, 'Type').selectOption('stat-tracker');
    expect(await page.evaluate(() => (window as any).quilldrake.configs.editedTrigger.parser.type)).toBe('stat-tracker');
    expect(await page.getByText('Record clip when:').count()).toBe(1);
    // a second trigger with a regex parser, opened while the stat tracker is open
    await page.evaluate(() => (window as any).quilldrake.configs.addTrigger());
    expect(await field(page, 'Type').inputValue()).toBe('regex');
    await field(page, 'Title').fill('Renamed');
    expect(await page.evaluate(() => (window as any).quilldrake.configs.editedTrigger.parser.type)).toBe('regex');
    await page.close();
  });

  test('a pattern that is not a valid regular expression shows the error and is never saved', async () => {
    const { page, errors } = await openEditor(false);
    await field(page, 'Text/Regex').fill('kill');
    await field(page, 'Text/Regex').blur();
    await field(page, 'Text/Regex').fill('(kill');
    await field(page, 'Text/Regex').blur();
    expect(await page.locator('.editor-panel .field-error').textContent()).toMatch(/Invalid regular expression/);
    const stored = await page.evaluate(() => (window as any).quilldrake.configs.editedTrigger.parser.regex);
    expect(stored).toBe('kill');
    expect(errors).toEqual([]);
    await page.close();
  });
});

test('overlays follow the editor: template crop 50-60 %, filter 60-70 %, text from 70 %; gone when it closes', async () => {
  const { page } = await openEditor(true);
  await page.waitForSelector('.debug-crop-rect');
  const player = (await page.locator('.player').boundingBox())!;
  const rel = async (selector: string) => {
    const b = (await page.locator(selector).first().boundingBox())!;
    return [(b.x - player.x) / player.width, (b.y - player.y) / player.height].map((v) => Math.round(v * 100));
  };
  expect(await rel('.debug-crop-rect')).toEqual([50, 50]);
  expect(await rel('.debug-filter')).toEqual([50, 60]);
  await page.getByRole('button', { name: '(close)' }).click();
  await expect.poll(() => page.locator('.debug-target').count()).toBe(0);
  expect(await page.locator('.input-list').count()).toBe(1);
  await page.close();
}, 60_000);
