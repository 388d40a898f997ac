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
    const { ocr } = (window as any).gallery;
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
    const { ocr } = (window as any).gallery;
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

test('hints apply to their own recognition only, on whichever worker takes it', async () => {
  const { page, errors } = await openGallery(suite.browser, suite.url, 'empty');
  const texts = await page.evaluate(async () => {
    const { ocr } = (window as any).gallery;
    await ocr.initTesseract();
    const c = document.createElement('canvas');
    c.width = 400;
    c.height = 80;
    const g = c.getContext('2d')!;
    g.fillStyle = '#fff';
    g.fillRect(0, 0, 400, 80);
    g.fillStyle = '#000';
    g.font = 'bold 40px sans-serif';
    g.fillText('SCORE 57', 16, 56);
    const image = { width: 400, height: 80, data: g.getImageData(0, 0, 400, 80).data };
    const digits = { characters: '0123456789', layout: 'line' };
    // Four rounds over two workers: each worker runs hinted and plain jobs in turn.
    const out: string[] = [];
    for (let round = 0; round < 4; round++) {
      out.push(...(await Promise.all([ocr.recognize(image, round % 2 ? undefined : digits), ocr.recognize(image, round % 2 ? digits : undefined)])));
    }
    return out.map((t: string) => t.trim());
  }, null);
  for (const [i, text] of texts.entries()) {
    const hinted = (Math.floor(i / 2) + i) % 2 === 0;
    if (hinted) expect(text, `job ${i}`).toMatch(/^[0-9 ]*57$/);
    else expect(text, `job ${i}`).toBe('SCORE 57');
  }
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('regions cut tight around their text are read whole (the engine gets the white margin processing gives); an empty region reads as nothing', async () => {
  const { page, errors } = await openGallery(suite.browser, suite.url, 'empty');
  const words = [['KILLED 42', 20], ['57', 16], ['ELIMINATED', 14], ['SCORE 128', 24], ['x7', 12]] as const;
  const texts = await page.evaluate(async (words) => {
    const { ocr } = (window as any).gallery;
    await ocr.initTesseract();
    const read = async ([word, size]: readonly [string, number]) => {
      const c = document.createElement('canvas');
      const font = `bold ${size}px sans-serif`;
      const probe = c.getContext('2d')!;
      probe.font = font;
      const m = probe.measureText(word);
      c.width = Math.ceil(m.actualBoundingBoxRight + m.actualBoundingBoxLeft);
      c.height = Math.ceil(m.actualBoundingBoxAscent + m.actualBoundingBoxDescent);
      const g = c.getContext('2d')!;
      g.fillStyle = '#fff';
      g.fillRect(0, 0, c.width, c.height);
      g.fillStyle = '#000';
      g.font = font;
      g.fillText(word, m.actualBoundingBoxLeft, m.actualBoundingBoxAscent);
      return (await ocr.recognize({ width: c.width, height: c.height, data: g.getImageData(0, 0, c.width, c.height).data })).trim();
    };
    const out = [];
    for (const word of words) out.push(await read(word));
    out.push(await ocr.recognize({ width: 0, height: 0, data: new Uint8ClampedArray(0) }));
    return out;
  }, words);
  expect(texts).toEqual([...words.map(([word]) => word), '']);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);
