// The application's page (index.html) over the in-memory shell: the real
// stores behind the views. Media requests to the fake shell's media server are
// answered from the generated test video.
import { expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, openAppPage, SIZES } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

function openApp(size = SIZES[0]) {
  return openAppPage(suite.browser, suite.url, size);
}

test('start-up over the stores: welcome, then an added video plays and its row reads Pending', async () => {
  const { page, errors, logs } = await openApp();
  expect(await page.locator('.welcome').isVisible()).toBe(true);
  expect(await page.locator('.step-button.current').getAttribute('data-step')).toBe('add-videos');
  await expect.poll(() => logs.some((l) => l.startsWith('[tesseract] 2 Tesseract workers')), { timeout: 60_000 }).toBe(true);
  await page.evaluate(() => (window as any).addFromUrl('/home/user/Videos/ranked match 1.webm'));
  await expect.poll(() => page.locator('.input-status').allTextContents()).toEqual(['Pending']);
  await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement).readyState >= 2, null, { timeout: 15_000 });
  await expect.poll(() => page.locator('.welcome').count()).toBe(0);
  expect(logs).toContain('[inputs] added /home/user/Videos/ranked match 1.webm');
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('while a job runs the row and the status bar follow its results', async () => {
  const { page, errors } = await openApp();
  const path = '/home/user/Videos/ranked match 1.webm';
  await page.evaluate((path) => (window as any).addFromUrl(path), path);
  await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement).readyState >= 1, null, { timeout: 15_000 });
  await page.evaluate(() => {
    const app = (window as any).quilldrake;
    app.shell.backend.manual = true;
    app.configs.addConfig({ id: 'test-game', title: 'Test Game', triggers: [] });
    app.configs.addTrigger();
    app.configs.openInEditor(null); // the left column shows the inputs again
    app.processing.startProcessing();
  });
  await expect.poll(() => page.evaluate(() => (window as any).quilldrake.shell.jobRunning)).toBe(true);
  const triggerId: string = await page.evaluate(() => (window as any).quilldrake.configs.selectedTriggers[0].id);
  const emit = (timestamp: number) =>
    page.evaluate(
      ([timestamp, id]) => (window as any).quilldrake.shell.emit('trigger-run', { triggerId: id, timestamp, frameNum: timestamp * 2, value: '' }),
      [timestamp, triggerId] as const,
    );
  const duration = await page.evaluate(() => (window as any).quilldrake.inputs.inputs[0].metadata.duration as number);
  await emit(duration / 4);
  await expect.poll(() => page.locator('.input-status').textContent()).toBe('Processing 25%');
  await emit(duration / 2);
  await expect.poll(() => page.locator('.input-status').textContent()).toBe('Processing 50%');
  await expect.poll(() => page.locator('.status-text').textContent()).toMatch(/50% done/);
  await page.evaluate(() => (window as any).quilldrake.shell.finishJob());
  await expect.poll(() => page.locator('.input-status').textContent()).toMatch(/^Done, /);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);
