// Trigger editor pieces: the new-configuration checks, the JSON dialog, the
// colour picker over the paused frame, and the preview overlays' positions.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, inGallery, openGallery, videoReady } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

describe('new configuration dialog', () => {
  test.each([
    ['', 'Game', 'ID is required'],
    ['my config', 'Game', 'No spaces allowed in ID'],
    ['apex', 'Game', 'Config already exists with id apex'],
    ['my-config', '', 'Name is required'],
    ['', '', 'ID is required'],
  ])('id "%s", name "%s": "%s" and nothing created', async (id, name, message) => {
    const { page } = await openGallery(suite.browser, suite.url, 'new-config');
    await page.getByLabel('ID:').fill(id);
    await page.getByLabel('Name:').fill(name);
    await page.getByRole('button', { name: 'Create' }).click();
    expect(await page.locator('.dialog-error').textContent()).toBe(message);
    expect(await inGallery(page, 'root.configs.configs.length')).toBe(2);
    await page.close();
  });

  test('starting texts; "Create" adds and selects the configuration; "(cancel)" closes', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'new-config');
    expect(await page.getByLabel('ID:').inputValue()).toBe('lowercase-with-dashes');
    expect(await page.getByLabel('Name:').inputValue()).toBe('Human Readable Name');
    await page.getByLabel('ID:').fill('my-game');
    await page.getByLabel('Name:').fill('My Game');
    await page.getByRole('button', { name: 'Create' }).click();
    expect(await page.locator('.dialog').count()).toBe(0);
    expect(await page.locator('.config-select option:checked').textContent()).toBe('My Game');
    await page.getByRole('button', { name: 'New config' }).click();
    await page.getByRole('button', { name: '(cancel)' }).click();
    expect(await page.locator('.dialog').count()).toBe(0);
    await page.close();
  });
});

test('JSON dialog: labelled with the id, closes only by "(close)"', async () => {
  const { page } = await openGallery(suite.browser, suite.url, 'json-dialog');
  expect(await page.locator('.dialog-head h2').textContent()).toBe('Exported JSON for kill');
  const json = JSON.parse(await page.locator('.json-text').inputValue());
  expect(json.parser.regex).toBe('elim|kill');
  expect(await page.locator('.json-text').inputValue()).toContain('\n  "title": "Kill notice"');
  await page.mouse.click(5, 5); // the backdrop
  expect(await page.locator('.dialog').count()).toBe(1);
  await page.getByRole('button', { name: '(close)' }).last().click();
  expect(await page.locator('.dialog').count()).toBe(0);
  await page.close();
});

describe('colour picker', () => {
  async function pickPage() {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'editor');
    await videoReady(page);
    // a frame whose top-left quarter is pure red, drawn over the test pattern
    await page.evaluate(() => {
      const v = document.querySelector('video')!;
      v.currentTime = 0;
      return new Promise((ok) => v.addEventListener('seeked', ok, { once: true }));
    });
    return { page, errors };
  }

  test('the box follows the pointer with the frame pixel; a click applies it; leaving the video keeps it', async () => {
    const { page, errors } = await pickPage();
    const box = (await page.locator('video').boundingBox())!;
    const scale = box.width / 320;
    await page.getByRole('button', { name: 'Pick color from video' }).click();
    expect(await page.evaluate(() => document.querySelector('video')!.paused)).toBe(true);
    // pixel (20, 90): inside the leftmost (white-ish/red) bar of the test pattern
    await page.mouse.move(box.x + 20 * scale, box.y + 90 * scale);
    const line = await page.locator('.picker-line').textContent();
    expect(line).toMatch(/^RGB \(\d+, \d+, \d+\) @ \(20px, 90px\)$/);
    const overlay = (await page.locator('.picker-overlay').boundingBox())!;
    expect(Math.round(overlay.x - (box.x + 20 * scale))).toBe(16);
    expect(await page.locator('.picker-note').allTextContents()).toEqual(['Click to select color', 'ESC or right click to cancel']);
    const [r, g, b] = line!.match(/\d+/g)!.slice(0, 3).map(Number);
    await page.mouse.move(5, box.y + box.height + 40); // off the video
    expect(await page.locator('.picker-note').allTextContents()).toEqual(['Hover over video to select a color', 'ESC or right click to cancel']);
    await page.mouse.click(5, box.y + box.height + 40);
    expect(await inGallery(page, '[root.editor.fields.red, root.editor.fields.green, root.editor.fields.blue]')).toEqual([r, g, b]);
    expect(await page.locator('.picker-overlay').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  test.each(['Escape', 'right click', 'play', 'button'])('%s cancels the pick without applying', async (how) => {
    const { page } = await pickPage();
    const box = (await page.locator('video').boundingBox())!;
    const button = page.getByRole('button', { name: 'Pick color from video' });
    await button.click();
    await page.mouse.move(box.x + 100, box.y + 60);
    expect(await page.locator('.picker-overlay').count()).toBe(1);
    if (how === 'Escape') await page.keyboard.press('Escape');
    else if (how === 'right click') await page.mouse.click(box.x + 100, box.y + 60, { button: 'right' });
    else if (how === 'play') await page.evaluate(() => document.querySelector('video')!.play());
    else await button.click();
    await expect.poll(() => inGallery(page, 'root.editor.picking')).toBe(false);
    expect(await page.locator('.picker-overlay').count()).toBe(0);
    expect(await inGallery(page, 'root.editor.fields.red + root.editor.fields.green + root.editor.fields.blue')).toBe(765);
    await page.close();
  });
});

test('overlays of the template trigger: rectangle 50-60 %, filter 60-70 %, text from 70 %', async () => {
  const { page } = await openGallery(suite.browser, suite.url, 'editor');
  await videoReady(page);
  // The live preview runs over the new trigger; its recogniser reads the template's own text.
  await inGallery(page, `(() => { const t = root.configs.addTrigger(); t.ai.recognize = async () => 'TEXT'; })()`);
  await expect.poll(() => page.locator('.debug-recognized-text').textContent()).toBe('TEXT');
  const player = (await page.locator('.player').boundingBox())!;
  const rel = async (selector: string) => {
    const b = (await page.locator(selector).boundingBox())!;
    return [(b.x - player.x) / player.width, (b.y - player.y) / player.height, (b.x + b.width - player.x) / player.width, (b.y + b.height - player.y) / player.height].map((v) => Math.round(v * 100));
  };
  expect(await rel('.debug-crop-rect')).toEqual([50, 50, 60, 60]);
  expect(await rel('.debug-filter')).toEqual([50, 60, 60, 70]);
  // the text box starts at 70 % plus its 2 px top margin
  const [left, top, right] = await rel('.debug-recognized-text');
  expect([left, right]).toEqual([50, 60]);
  expect(top).toBeGreaterThanOrEqual(70);
  expect(top).toBeLessThanOrEqual(71);
  expect(await page.locator('.debug-recognized-text').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(63, 220, 90)');
  await inGallery(page, 'root.editor.close()');
  expect(await page.locator('.debug-target').count()).toBe(0);
  await page.close();
});

test.each([
  ['the bottom edge', [40, 92.5, 12.5, 7]],
  ['the bottom-right corner', [91.5, 93, 8.5, 7]],
  ['the right edge, as tall as the frame', [93.75, 0, 6.25, 100]],
])('overlays of a region at %s stay inside the player, and say why a reading was ignored', async (_name, [x, y, width, height]) => {
  const { page } = await openGallery(suite.browser, suite.url, 'editor');
  await videoReady(page);
  // A score tracker there, read as 6025800, which processing ignored at this time.
  await inGallery(page, `(() => {
    const crop = { x: ${x}, xUnit: '%', xAnchor: 'left', y: ${y}, yUnit: '%', yAnchor: 'top', width: ${width}, widthUnit: '%', height: ${height}, heightUnit: '%' };
    const t = root.configs.addTrigger({ id: 'score', title: 'Score', cropFunction: crop, ai: { type: 'ocr' },
      filters: [{ type: 'threshold', r: 255, g: 255, b: 255, threshold: 42 }], parser: { type: 'stat-tracker', regex: '\\d+' } });
    t.ai.recognize = async () => '6025800';
    root.series.addIgnored('score', root.inputs.selected.path, { time: 0, value: 6025800, reason: 'lone-jump', neighbours: [25800, 25800] });
  })()`);
  await expect.poll(() => page.locator('.debug-note').textContent()).toBe('Processing ignored 6025800 here: it jumps away from 25800 before it and 25800 after it.');
  await expect.poll(() => page.locator('.debug-recognized-text').textContent()).toBe('6025800');
  const player = (await page.locator('.player').boundingBox())!;
  for (const selector of ['.debug-filter', '.debug-recognized-text', '.debug-note', '.debug-label']) {
    const b = (await page.locator(selector).boundingBox())!;
    expect(b.x, selector).toBeGreaterThanOrEqual(player.x - 0.5);
    expect(b.y, selector).toBeGreaterThanOrEqual(player.y - 0.5);
    expect(b.x + b.width, selector).toBeLessThanOrEqual(player.x + player.width + 0.5);
    expect(b.y + b.height, selector).toBeLessThanOrEqual(player.y + player.height + 0.5);
  }
  // the result does not cover the region it shows
  const region = (await page.locator('.debug-crop-rect').boundingBox())!;
  const image = (await page.locator('.debug-filter').boundingBox())!;
  const overlaps = image.x < region.x + region.width - 0.5 && region.x < image.x + image.width - 0.5 && image.y < region.y + region.height - 0.5 && region.y < image.y + image.height - 0.5;
  expect(overlaps).toBe(false);
  await page.close();
});
