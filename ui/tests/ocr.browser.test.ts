// The interface OCR service in Chromium: two tesseract.js workers on the
// application's own worker, engine and Debian's English data; missing data
// leaves the service without workers and the page usable.
import { expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, openGallery } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

test('two workers read a rendered notice; every request stays on the page origin', async () => {
  const { page, errors } = await openGallery(suite.browser, suite.url, 'empty');
  const foreign: string[] = [];
  page.on('request', (r) => {
    if (!r.url().startsWith(suite.url) && !r.url().startsWith('blob:') && !r.url().startsWith('data:')) foreign.push(r.url());
  });
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  const texts = await page.evaluate(async () => {
    const { ocr } = (window as any).demo;
    await ocr.initTesseract();
    const image = (text: string) => {
      const c = document.createElement('canvas');
      c.width = 400;
      c.height = 80;
      const g = c.getContext('2d')!;
      g.fillStyle = '#fff';
      g.fillRect(0, 0, 400, 80);
      g.fillStyle = '#000';
      g.font = 'bold 40px sans-serif';
      g.fillText(text, 16, 56);
      const d = g.getImageData(0, 0, 400, 80);
      return { width: 400, height: 80, data: d.data };
    };
    const results = await Promise.all([ocr.recognize(image('ELIMINATED')), ocr.recognize(image('KNOCKED 42'))]);
    return { workers: ocr.workerCount, results };
  }, null);
  expect(texts.workers).toBe(2);
  expect(texts.results[0]).toContain('ELIMINATED');
  expect(texts.results[1]).toContain('KNOCKED 42');
  expect(logs).toContain('[tesseract] Initializing Tesseract...');
  expect(logs).toContain('[tesseract] 2 Tesseract workers I N I T I A L I Z E D \u2714\uFE0F');
  expect(foreign).toEqual([]);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('OCR files missing from the assets: the failure is logged, recognition is refused, the page goes on', async () => {
  const { page } = await openGallery(suite.browser, suite.url, 'inputs');
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  const outcome = await page.evaluate(async () => {
    const { ocr } = (window as any).demo;
    // a folder the assets do not have
    await ocr.initTesseract({ base: 'ocr-missing/', workers: 1 });
    return { workers: ocr.workerCount, error: await ocr.recognize({ width: 1, height: 1, data: new Uint8ClampedArray(4) }).then(() => null, (e: Error) => e.message) };
  }, null);
  expect(outcome).toEqual({ workers: 0, error: 'the OCR service is not ready' });
  expect(logs).toContain('[tesseract] Failed to create worker');
  await page.locator('.input-row >> nth=1').click();
  expect(await page.locator('.input-row.selected .input-name').textContent()).toBe('duo-session.webm');
  await page.close();
}, 120_000);
