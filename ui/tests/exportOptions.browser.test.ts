// The export panel's cut, vertical and timeline controls on the application's
// page over the in-memory shell: each setting reaches the export store and is
// remembered in the key-value store; the 9:16 window is dragged over the player.
import { expect, test, beforeAll, afterAll } from 'vitest';
import type { Page } from 'playwright-core';
import { browserSuite, openAppPage, SIZES } from './harness';

const suite = browserSuite({ beforeAll, afterAll });
const PATH = '/home/user/Videos/ranked match 1.webm';

async function openApp(size = SIZES[0]) {
  const { page, errors } = await openAppPage(suite.browser, suite.url, size);
  await page.evaluate((path) => (window as any).addFromUrl(path), PATH);
  await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement).readyState >= 2, null, { timeout: 15_000 });
  await page.evaluate((path) => {
    const app = (window as any).quilldrake;
    for (let i = 0; i < 3; i++) app.clips.addClip(10 + i * 20, { id: 'kill', secondsBefore: 2, secondsAfter: 2 }, path);
  }, PATH);
  return { page, errors };
}

const stored = (page: Page, key: string) => page.evaluate((k) => (window as any).quilldrake.shell.storeData.get(k) ?? null, key);
const exporter = <T>(page: Page, field: string) => page.evaluate((f) => (window as any).quilldrake.exporter[f], field) as Promise<T>;

test('cut mode: chosen, remembered, and set aside while clips are re-encoded or vertical', async () => {
  const { page, errors } = await openApp();
  const cut = page.getByLabel('Cut', { exact: true });
  expect(await cut.inputValue()).toBe('copy');
  await cut.selectOption('exact');
  expect([await exporter(page, 'cutMode'), await stored(page, 'cutMode')]).toEqual(['exact', 'exact']);
  await page.getByLabel('Re-encode', { exact: true }).check();
  expect(await cut.isDisabled()).toBe(true);
  expect(await exporter(page, 'effectiveCut')).toBe('reencode');
  await page.getByLabel('Re-encode', { exact: true }).uncheck();
  expect([await cut.isDisabled(), await exporter(page, 'effectiveCut')]).toEqual([false, 'exact']);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('vertical: the inset follows it, both are remembered, and the 9:16 window is dragged over the player', async () => {
  const { page, errors } = await openApp();
  const inset = page.getByLabel('Trigger inset');
  expect([await inset.isDisabled(), await page.locator('.vertical-window').count()]).toEqual([true, 0]);
  await page.getByLabel('Vertical (9:16)').check();
  await inset.check();
  expect([await stored(page, 'vertical'), await stored(page, 'verticalInset')]).toEqual(['true', 'true']);
  expect([await exporter(page, 'vertical'), await exporter(page, 'verticalInset')]).toEqual([true, true]);

  // The window is 9:16 of the frame's height and centred by default.
  const player = (await page.locator('.player').boundingBox())!;
  const window916 = page.locator('.vertical-window');
  let box = (await window916.boundingBox())!;
  const size = await page.evaluate(() => {
    const v = document.querySelector('video') as HTMLVideoElement;
    return { w: v.videoWidth, h: v.videoHeight };
  });
  const fraction = (size.h * 9) / 16 / size.w;
  expect(box.width / player.width).toBeCloseTo(fraction, 2);
  expect(box.x - player.x + box.width / 2).toBeCloseTo(player.width / 2, 0);

  // Dragging left by a quarter of the free width moves the position from 0.5 to 0.25, once on release.
  const free = player.width - box.width;
  await page.mouse.move(box.x + box.width / 2, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - free / 8, box.y + 40, { steps: 4 });
  await page.mouse.move(box.x + box.width / 2 - free / 4, box.y + 40, { steps: 4 });
  expect(await stored(page, 'verticalPositions')).toBeNull();
  await page.mouse.up();
  expect(await exporter<number>(page, 'verticalPosition')).toBeCloseTo(0.25, 2);
  const positions = JSON.parse((await stored(page, 'verticalPositions'))!);
  expect(Object.values(positions) as number[]).toHaveLength(1);
  box = (await window916.boundingBox())!;
  expect(box.x - player.x).toBeCloseTo(free / 4, 0);

  // Past the edge it stops at the edge; the arrow keys move it too.
  await page.mouse.move(box.x + 10, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(player.x - 200, box.y + 40, { steps: 4 });
  await page.mouse.up();
  expect(await exporter(page, 'verticalPosition')).toBe(0);
  await window916.focus();
  await page.keyboard.press('ArrowRight');
  expect(await exporter<number>(page, 'verticalPosition')).toBeCloseTo(0.02, 5);

  // The player's own controls under the window stay usable.
  const controlsY = player.y + player.height - 10;
  const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x!, y!)?.tagName, [box.x + box.width / 2, controlsY]);
  expect(hit).toBe('VIDEO');

  await page.getByLabel('Vertical (9:16)').uncheck();
  expect([await page.locator('.vertical-window').count(), await inset.isDisabled()]).toEqual([0, true]);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('"Export timeline" writes the chosen format into the clips folder and shows what failed', async () => {
  const { page, errors } = await openApp(SIZES[1]);
  const written = () => page.evaluate(() => (window as any).quilldrake.exporter.results.map((r: { videoPath: string }) => r.videoPath));
  await page.getByLabel('Timeline format').selectOption('mlt');
  await page.getByRole('button', { name: 'Export timeline' }).click();
  await expect.poll(written).toEqual(['/home/user/Videos/timeline.mlt']);
  // The in-memory shell's ffprobe prints nothing: the source cannot be read, and the panel says so.
  await expect.poll(() => page.locator('.export-errors li').allTextContents()).toEqual([`Cannot read ${PATH}: ffprobe printed nothing`]);
  await page.getByLabel('Timeline format').selectOption('chapters');
  await page.getByRole('button', { name: 'Export timeline' }).click();
  await expect.poll(written).toEqual(['/home/user/Videos/chapters.txt']);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);
