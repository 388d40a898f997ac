// The trigger editor and the live preview on the application's page over the
// in-memory shell: fields loaded against the frame size, square crops, anchors
// rewritten top-left, parser kinds kept, a bad pattern never saved, and the
// overlays following the editor.
import { expect, test, beforeAll, afterAll, describe } from 'vitest';
import type { Page } from 'playwright-core';
import { browserSuite, openAppPage } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

async function openEditor(withVideo: boolean) {
  const { page, errors } = await openAppPage(suite.browser, suite.url, { width: 1280, height: 900 });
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

  test('a stat value past 100 (a score of 2500) is a valid clip condition and is saved', async () => {
    const { page, errors } = await openEditor(false);
    await field(page, 'Type').selectOption('stat-tracker');
    await page.locator('.clip-when select').selectOption('stat-equals');
    const value = page.getByLabel('Clip condition value');
    await value.fill('2500');
    await value.blur();
    expect(await value.evaluate((el) => (el as HTMLInputElement).validity.valid)).toBe(true);
    expect(await page.evaluate(() => (window as any).quilldrake.configs.editedTrigger.parser.clipCondition)).toEqual({ when: 'stat-equals', value: 2500 });
    expect(errors).toEqual([]);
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

/** Picks an option as a user does: the list gets the focus first, so leaving it saves. */
async function choose(page: Page, label: string, option: string | { label: string }) {
  await field(page, label).focus();
  await field(page, label).selectOption(option);
}

/** The edited trigger's recognizer as written, and as saved in the configuration's file. */
async function writtenAi(page: Page) {
  return page.evaluate(async () => {
    const app = (window as any).quilldrake;
    const saved = JSON.parse(await app.shell.fs.readText(`${await app.configs.userFolder()}/test-game.json`));
    const edited = app.configs.editedTrigger;
    return { ai: edited.ai.toJson(), saved: saved.triggers.find((t: { id: string }) => t.id === edited.id).ai };
  });
}

test('a pixel font: what the paused region shows teaches its glyphs, which the trigger keeps and processing gets; a wrong count says so; forget drops them', async () => {
  const { page, errors } = await openEditor(true);
  await choose(page, 'Type', 'stat-tracker');
  await page.evaluate(() => {
    const shell = (window as any).quilldrake.shell;
    shell.backend.learnGlyphs = (request: { triggers: { id: string }[] }, _time: number, text: string) => {
      if (text.length !== 5) throw new Error(`The region shows 5 glyphs at 0:00.0, the text typed has ${text.length} characters`);
      (window as any).taughtFor = request.triggers.map((t) => t.id);
      return { frameNum: 0, timestamp: 0, glyphs: [...text].map((char) => ({ char, rows: char === '0' ? ['###', '#.#', '###'] : ['#', '#', '#'] })) };
    };
  });
  const shows = page.getByLabel('What the region shows');
  await shows.fill('007');
  await page.getByRole('button', { name: 'Teach', exact: true }).click();
  await expect.poll(() => page.locator('.pixel-font-message.error').textContent()).toBe('The region shows 5 glyphs at 0:00.0, the text typed has 3 characters');
  expect(await page.locator('.pixel-font-known').textContent()).toBe('No glyphs taught: OCR reads the region.');

  await shows.fill('00 750');
  await shows.press('Enter');
  await expect.poll(() => page.locator('.pixel-font-known').textContent()).toBe('Reads by glyphs: 0 5 7 (forget)');
  expect(await page.evaluate(() => (window as any).taughtFor)).toEqual(['custom-trigger']);
  const glyphChars = async () => {
    const { ai, saved } = await writtenAi(page);
    return [ai.glyphs?.map((g: { char: string }) => g.char), saved.glyphs?.map((g: { char: string }) => g.char)];
  };
  // "0" twice with the same ink is kept once (as the newest)
  await expect.poll(glyphChars).toEqual([['7', '5', '0'], ['7', '5', '0']]);
  expect(await shows.inputValue()).toBe('');

  await page.getByRole('button', { name: '(forget)' }).click();
  await expect.poll(glyphChars).toEqual([undefined, undefined]);
  expect(await page.locator('.pixel-font-known').textContent()).toBe('No glyphs taught: OCR reads the region.');
  expect(errors).toEqual([]);
  await page.close();
});

describe('recognition hints', () => {
  test('an OCR trigger without hints shows any/auto and stays without them; set, saved on leaving, removed again', async () => {
    const { page, errors } = await openEditor(false);
    expect(await values(page, ['Characters', 'Layout'])).toEqual(['', 'auto']);
    await field(page, 'Title').fill('Score');
    await field(page, 'Title').blur();
    // (the new configuration's only trigger stays in its list and its file after an edit)
    expect(await page.evaluate(() => (window as any).quilldrake.configs.selectedTriggers.map((t: { title: string }) => t.title))).toEqual(['Score']);
    await expect.poll(() => writtenAi(page)).toEqual({ ai: { type: 'ocr' }, saved: { type: 'ocr' } });

    await field(page, 'Characters').fill('0123456789');
    await choose(page, 'Layout', { label: 'One word' });
    await field(page, 'Layout').blur();
    const hinted = { type: 'ocr', characters: '0123456789', layout: 'word' };
    await expect.poll(() => writtenAi(page)).toEqual({ ai: hinted, saved: hinted });

    // reopening loads them back
    await page.getByRole('button', { name: '(close)' }).click();
    await page.evaluate(() => (window as any).quilldrake.configs.openInEditor((window as any).quilldrake.configs.selectedTriggers[0]));
    expect(await values(page, ['Characters', 'Layout'])).toEqual(['0123456789', 'word']);

    await field(page, 'Characters').fill('');
    await choose(page, 'Layout', 'auto');
    await field(page, 'Layout').blur();
    await expect.poll(() => writtenAi(page)).toEqual({ ai: { type: 'ocr' }, saved: { type: 'ocr' } });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a new stat tracker shows digits on one line; turning a trigger into one fills them unless hints were set', async () => {
    const { page } = await openEditor(false);
    await choose(page, 'Type', 'stat-tracker');
    expect(await values(page, ['Characters', 'Layout'])).toEqual(['0123456789', 'line']);
    await field(page, 'Type').blur();
    await expect.poll(() => writtenAi(page)).toMatchObject({ saved: { type: 'ocr', characters: '0123456789', layout: 'line' } });

    // a stat tracker whose file sets its hints shows them
    await page.evaluate(() =>
      (window as any).quilldrake.configs.addTrigger({
        id: 'kills', title: 'Kills', ai: { type: 'ocr', characters: '0123456789-', layout: 'block' }, parser: { type: 'stat-tracker', regex: '\\d+' },
      }),
    );
    expect(await values(page, ['Title', 'Characters', 'Layout'])).toEqual(['Kills', '0123456789-', 'block']);

    // hints already set are kept when the kind changes
    await page.evaluate(() => (window as any).quilldrake.configs.addTrigger());
    await field(page, 'Characters').fill('KILD');
    await choose(page, 'Type', 'stat-tracker');
    expect(await values(page, ['Characters', 'Layout'])).toEqual(['KILD', 'auto']);
    await page.close();
  });

  test('a trigger that does not read text, or reads through the trigger it links to, has no hint fields', async () => {
    const { page } = await openEditor(false);
    expect(await page.locator('.editor-recognition').count()).toBe(1);
    await page.evaluate(() =>
      (window as any).quilldrake.configs.addTrigger({ id: 'weapon', title: 'Weapon', ai: { type: 'tensorflow', modelDir: 'models/weapon' } }),
    );
    await expect.poll(() => field(page, 'Id').inputValue()).toBe('weapon');
    expect(await page.locator('.editor-recognition').count()).toBe(0);
    await page.evaluate(() =>
      (window as any).quilldrake.configs.addTrigger({ id: 'assist', title: 'Assist', linkedTo: 'custom-trigger', ai: { type: 'ocr' } }),
    );
    await expect.poll(() => field(page, 'Id').inputValue()).toBe('assist');
    expect(await page.getByText('Inheriting Crop and Filter').count()).toBe(1);
    expect(await page.locator('.editor-recognition').count()).toBe(0);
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

test('the preview reads a paused frame once, and again when the video plays or the trigger changes', async () => {
  const { page, errors } = await openEditor(true);
  const passes = () => page.evaluate(() => (window as any).quilldrake.preview.passes as number);
  await expect.poll(passes, { message: 'the preview never read the paused frame' }).toBeGreaterThan(0);
  const read = await passes();
  // Half a second of frames later the same picture has not been read again.
  await page.evaluate(() => new Promise<void>((done) => {
    let frames = 30;
    const tick = () => (--frames > 0 ? requestAnimationFrame(tick) : done());
    requestAnimationFrame(tick);
  }));
  expect(await passes()).toBe(read);
  await page.evaluate(() => (document.querySelector('video') as HTMLVideoElement).play());
  await expect.poll(passes, { message: 'the preview never read the frames of the playing video' }).toBeGreaterThan(read + 1);
  await page.evaluate(() => (document.querySelector('video') as HTMLVideoElement).pause());
  const moved = await passes();
  await field(page, 'Width (%)').fill('20');
  await expect.poll(passes, { message: 'the preview never read the changed region' }).toBeGreaterThan(moved);
  expect(errors).toEqual([]);
  await page.close();
}, 60_000);

/** The edited trigger as written, and as saved in the configuration's file. */
async function writtenTrigger(page: Page) {
  return page.evaluate(async () => {
    const app = (window as any).quilldrake;
    const saved = JSON.parse(await app.shell.fs.readText(`${await app.configs.userFolder()}/test-game.json`));
    const edited = app.configs.editedTrigger;
    return { saved: saved.triggers.find((t: { id: string }) => t.id === edited.id) };
  });
}

describe('stat tracker', () => {
  test('turning a trigger into one offers \\d+ and "stat increases by" 1; turning back takes them back; a typed pattern stays', async () => {
    const { page, errors } = await openEditor(false);
    expect(await values(page, ['Text/Regex'])).toEqual(['TEXT']);
    await choose(page, 'Type', 'stat-tracker');
    expect(await values(page, ['Text/Regex'])).toEqual(['\\d+']);
    expect(await page.locator('.clip-when select').inputValue()).toBe('stat-increases-by');
    expect(await page.getByLabel('Clip condition value').inputValue()).toBe('1');
    await field(page, 'Type').blur();
    await expect.poll(async () => (await writtenTrigger(page)).saved.parser).toEqual({
      type: 'stat-tracker', regex: '\\d+', clipCondition: { when: 'stat-increases-by', value: 1 },
    });
    await choose(page, 'Type', 'regex');
    expect(await values(page, ['Text/Regex'])).toEqual(['TEXT']);

    // what the user typed is kept both ways
    await field(page, 'Text/Regex').fill('SCORE \\d+');
    await choose(page, 'Type', 'stat-tracker');
    expect(await values(page, ['Text/Regex'])).toEqual(['SCORE \\d+']);
    // the help box says what the pattern does for this kind
    await page.getByLabel('About the pattern').focus();
    await expect.poll(() => page.locator('.pattern-help .help-box').isVisible()).toBe(true);
    expect(await page.locator('.pattern-help .help-box').textContent()).toContain('read as a whole number');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('which readings count: matches required, lone jumps and partial readings (on by default) and OCR confidence are written only when changed', async () => {
    const { page } = await openEditor(false);
    await choose(page, 'Type', 'stat-tracker');
    expect(await values(page, ['Matches required'])).toEqual(['1']);
    expect(await page.getByLabel('Ignore a lone reading that jumps by more than').isChecked()).toBe(true);
    expect(await page.getByLabel('Ignore a partial reading (some digits covered)').isChecked()).toBe(true);
    expect(await page.getByLabel('Lowest OCR confidence in percent').inputValue()).toBe('0');
    await field(page, 'Type').blur();
    const keys = async () => {
      const t = (await writtenTrigger(page)).saved;
      return [t.matchesRequired, t.ignoreLoneJumps, t.jumpAmount, t.minConfidence, t.ignorePartialReadings];
    };
    await expect.poll(keys).toEqual([undefined, undefined, undefined, undefined, undefined]);
    await field(page, 'Matches required').fill('2');
    await field(page, 'Matches required').blur();
    await page.getByLabel('Lone jump amount').fill('5000');
    await page.getByLabel('Lone jump amount').blur();
    await page.getByLabel('Lowest OCR confidence in percent').fill('60');
    await page.getByLabel('Lowest OCR confidence in percent').blur();
    await expect.poll(keys).toEqual([2, undefined, 5000, 0.6, undefined]);
    await page.getByLabel('Ignore a lone reading that jumps by more than').uncheck();
    await page.getByLabel('Ignore a lone reading that jumps by more than').blur();
    await expect.poll(keys).toEqual([2, false, 5000, 0.6, undefined]);
    await page.getByLabel('Ignore a partial reading (some digits covered)').uncheck();
    await page.getByLabel('Ignore a partial reading (some digits covered)').blur();
    await expect.poll(keys).toEqual([2, false, 5000, 0.6, false]);
    expect(await page.getByLabel('Lone jump amount').isDisabled()).toBe(true);
    await page.close();
  });
});

test('the help of which readings count is lifted into the window when below its mark it would leave it', async () => {
  const { page, errors } = await openEditor(false);
  await choose(page, 'Type', 'stat-tracker');
  await page.setViewportSize({ width: 1024, height: 768 });
  const mark = page.getByLabel('About which readings count');
  // The heading at the bottom of the panel, as after scrolling to the parser.
  await mark.evaluate((el) => el.scrollIntoView({ block: 'end' }));
  await mark.hover();
  const fits = () => page.evaluate(() => {
    const box = document.querySelector('.trust-help .help-box')!.getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight;
  });
  await expect.poll(fits, { message: 'the help box never fitted in the window' }).toBe(true);
  expect(await mark.getAttribute('data-place')).toBe('lifted');
  // Near the top it opens below, as before.
  await page.mouse.move(0, 0);
  await mark.evaluate((el) => el.scrollIntoView({ block: 'start' }));
  await mark.hover();
  await expect.poll(fits).toBe(true);
  expect(await mark.getAttribute('data-place')).toBeNull();
  expect(errors).toEqual([]);
  await page.close();
});

describe('recognizer and filter', () => {
  test('the image classifier takes its model folder from the folder dialog; back to OCR brings the hint fields', async () => {
    const { page, errors } = await openEditor(false);
    await page.evaluate(() => (window as any).quilldrake.shell.answers.pickFolder.push('/home/user/models/boss-health'));
    await choose(page, 'Recognizer', { label: 'Image classifier' });
    expect(await page.locator('.editor-recognition').count()).toBe(0);
    expect(await page.getByText('Record clip when:').count()).toBe(0);
    await page.getByRole('button', { name: 'Choose…' }).click();
    await expect.poll(() => field(page, 'Model folder').inputValue()).toBe('/home/user/models/boss-health');
    await expect.poll(() => writtenAi(page)).toEqual({
      ai: { type: 'tensorflow', modelDir: '/home/user/models/boss-health' },
      saved: { type: 'tensorflow', modelDir: '/home/user/models/boss-health' },
    });
    await choose(page, 'Recognizer', { label: 'Text (OCR)' });
    await field(page, 'Recognizer').blur();
    expect(await values(page, ['Characters', 'Layout'])).toEqual(['', 'auto']);
    await expect.poll(() => writtenAi(page)).toEqual({ ai: { type: 'ocr' }, saved: { type: 'ocr' } });
    expect(errors).toEqual([]);
    await page.close();
  });

  test('the filter kind: none removes the filter, the colour threshold brings it back with its fields', async () => {
    const { page } = await openEditor(false);
    const filters = async () => (await writtenTrigger(page)).saved.filters;
    await choose(page, 'Kind', 'none');
    await field(page, 'Kind').blur();
    await expect.poll(filters).toEqual([]);
    expect(await page.locator('.editor-field:has(> span:text-is("Red"))').count()).toBe(0);
    await choose(page, 'Kind', 'threshold');
    await field(page, 'Kind').blur();
    await expect.poll(filters).toEqual([{ type: 'threshold', title: '', r: 255, g: 255, b: 255, threshold: 42 }]);
    // the brightness/contrast kind, with its own defaults, then its fields
    await choose(page, 'Kind', { label: 'Brightness / contrast (adaptive)' });
    await field(page, 'Kind').blur();
    await expect.poll(filters).toEqual([{ type: 'adaptive-threshold', title: '', text: 'lighter', method: 'sauvola', windowPercent: 100, k: 0.34 }]);
    await choose(page, 'Text is', 'darker');
    await choose(page, 'Method', 'otsu');
    expect(await field(page, 'Sauvola k').isDisabled()).toBe(true);
    await field(page, 'Window (% of region height)').fill('50');
    await field(page, 'Window (% of region height)').blur();
    await expect.poll(filters).toEqual([{ type: 'adaptive-threshold', title: '', text: 'darker', method: 'otsu', windowPercent: 50, k: 0.34 }]);
    await page.close();
  });
});

describe('region on the video', () => {
  const geometry = (page: Page) =>
    page.evaluate(() => {
      const v = document.querySelector('video')!;
      const p = document.querySelector('.player')!.getBoundingClientRect();
      const b = document.querySelector('.region-box')!.getBoundingClientRect();
      return { W: v.videoWidth, H: v.videoHeight, player: { x: p.x, y: p.y, width: p.width, height: p.height }, box: { x: b.x, y: b.y, width: b.width, height: b.height } };
    });
  /** The crop fields in source pixels. */
  const cropPixels = async (page: Page, W: number, H: number) => {
    const [x, y, w, h] = (await values(page, CROP)).map(Number);
    return [(x! * W) / 100, (y! * H) / 100, (w! * W) / 100, (h! * H) / 100];
  };

  test('drawn on the paused video, moved and pulled by a corner, in whole source pixels; typed numbers move the box', async () => {
    const { page, errors } = await openEditor(true);
    await page.waitForSelector('.region-box');
    const { W, H, player } = await geometry(page);
    const at = (fx: number, fy: number) => [player.x + player.width * fx, player.y + player.height * fy] as const;
    // draw from 10 %/20 % to 40 %/30 %
    await page.mouse.move(...at(0.1, 0.2));
    await page.mouse.down();
    await page.mouse.move(...at(0.4, 0.3), { steps: 4 });
    expect(await page.locator('.region-size').textContent()).toMatch(/^\d+ × \d+ px @ \d+, \d+$/);
    await page.mouse.up();
    let px = await cropPixels(page, W, H);
    for (const v of px) expect(Math.abs(v - Math.round(v))).toBeLessThan(0.01);
    expect(px.map(Math.round)).toEqual([Math.round(W * 0.1), Math.round(H * 0.2), Math.round(W * 0.4) - Math.round(W * 0.1), Math.round(H * 0.3) - Math.round(H * 0.2)]);
    // the drag's end saved the configuration
    await expect.poll(async () => (await writtenTrigger(page)).saved.cropFunction.x).toBeCloseTo((Math.round(W * 0.1) * 100) / W, 6);

    // move the box by dragging its middle 10 % right
    await page.mouse.move(...at(0.25, 0.25));
    await page.mouse.down();
    await page.mouse.move(...at(0.35, 0.25), { steps: 4 });
    await page.mouse.up();
    const moved = await cropPixels(page, W, H);
    expect(Math.round(moved[0]! - px[0]!)).toBe(Math.round(W * 0.1));
    expect(moved.slice(1).map(Math.round)).toEqual(px.slice(1).map(Math.round));

    // pull the south-east corner down and right
    const corner = (await page.locator('.handle-se').boundingBox())!;
    await page.mouse.move(corner.x + corner.width / 2, corner.y + corner.height / 2);
    await page.mouse.down();
    await page.mouse.move(corner.x + corner.width / 2 + player.width * 0.1, corner.y + corner.height / 2 + player.height * 0.1, { steps: 4 });
    await page.mouse.up();
    px = await cropPixels(page, W, H);
    expect(Math.round(px[2]! - moved[2]!)).toBeGreaterThanOrEqual(Math.round(W * 0.1) - 1);
    expect(Math.round(px[3]! - moved[3]!)).toBeGreaterThanOrEqual(Math.round(H * 0.1) - 1);
    expect(px.slice(0, 2).map(Math.round)).toEqual(moved.slice(0, 2).map(Math.round));

    // typed numbers move the box, to the pixels processing reads (its crop truncates each edge)
    await field(page, 'X (% left)').fill('60');
    await field(page, 'Y (% top)').fill('70');
    await expect.poll(async () => {
      const g = await geometry(page);
      return [Math.round(((g.box.x - g.player.x) / g.player.width) * W), Math.round(((g.box.y - g.player.y) / g.player.height) * H)];
    }).toEqual([Math.trunc((60 / 100) * W), Math.trunc((70 / 100) * H)]);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a click on the paused video keeps the region and plays it; with the colour picker on, a click there picks and the region stays', async () => {
    const { page, errors } = await openEditor(true);
    await page.waitForSelector('.region-box');
    const { player } = await geometry(page);
    const before = await values(page, CROP);
    const paused = () => page.evaluate(() => (document.querySelector('video') as HTMLVideoElement).paused);
    expect(await paused()).toBe(true);
    await page.mouse.click(player.x + player.width * 0.3, player.y + player.height * 0.3);
    expect(await values(page, CROP)).toEqual(before);
    await expect.poll(paused, { message: 'the click on the paused video never started it' }).toBe(false);
    await page.evaluate(() => (document.querySelector('video') as HTMLVideoElement).pause());

    await page.getByRole('button', { name: 'Pick color from video' }).click();
    await page.mouse.move(player.x + player.width * 0.7, player.y + player.height * 0.3);
    await page.mouse.click(player.x + player.width * 0.7, player.y + player.height * 0.3);
    await expect.poll(() => page.locator('.editor-panel').textContent()).toContain('Color applied!');
    expect(await values(page, CROP)).toEqual(before);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a small box (a HUD number of a few digits) keeps its handles off what it frames: corners only, outside it', async () => {
    const { page } = await openEditor(true);
    await field(page, 'Width (%)').fill('6');
    await field(page, 'Height (%)').fill('3');
    await field(page, 'Height (%)').blur();
    await expect.poll(() => page.locator('.region-box.compact').count(), { message: 'the small box never became compact' }).toBe(1);
    const box = (await page.locator('.region-box').boundingBox())!;
    const shown = await page.locator('.region-handle').evaluateAll((handles) =>
      handles.filter((h) => getComputedStyle(h).display !== 'none').map((h) => {
        const r = h.getBoundingClientRect();
        return { handle: (h as HTMLElement).dataset.handle, x: r.x, y: r.y, right: r.right, bottom: r.bottom };
      }),
    );
    expect(shown.map((h) => h.handle).sort()).toEqual(['ne', 'nw', 'se', 'sw']);
    for (const h of shown) {
      const overX = Math.min(h.right, box.x + box.width) - Math.max(h.x, box.x);
      const overY = Math.min(h.bottom, box.y + box.height) - Math.max(h.y, box.y);
      expect(Math.min(overX, overY), `handle ${h.handle} covers the inside of the box`).toBeLessThanOrEqual(1);
    }
    // a large box has all eight
    await field(page, 'Width (%)').fill('30');
    await field(page, 'Height (%)').fill('20');
    await field(page, 'Height (%)').blur();
    await expect.poll(() => page.locator('.region-box.compact').count()).toBe(0);
    await page.close();
  });

  test('a region over the player\'s controls lets clicks through to them there, and is grabbed above them', async () => {
    const { page } = await openEditor(true);
    await field(page, 'X (% left)').fill('0');
    await field(page, 'Y (% top)').fill('60');
    await field(page, 'Width (%)').fill('40');
    await field(page, 'Height (%)').fill('39.5');
    await field(page, 'Height (%)').blur();
    const player = (await page.locator('.player').boundingBox())!;
    const box = (await page.locator('.region-box').boundingBox())!;
    const hit = (y: number) =>
      page.evaluate(([x, y]) => {
        const e = document.elementFromPoint(x!, y!)!;
        return e.tagName === 'VIDEO' ? 'video' : String(e.className);
      }, [box.x + box.width / 2, y]);
    // the strip of the player's own controls (play, time line) at its bottom
    for (const fromBottom of [10, 40, 70]) expect(await hit(player.y + player.height - fromBottom)).toBe('video');
    expect(await hit(box.y + 10)).toBe('region-grab');
    await page.close();
  });
});
