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
