// Ranked moments in the views: scores and streak counts on the cards, the
// list sorted by time or score, the "Highlight reel" choice and its controls,
// and the streak condition in the editor written into the trigger.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import type { Page } from 'playwright-core';
import { browserSuite, inGallery, openAppPage, openGallery } from './harness';

const suite = browserSuite({ beforeAll, afterAll });
const PATH = '/home/user/Videos/ranked match 1.webm';

async function withClips(clips: object[]) {
  const { page, errors } = await openGallery(suite.browser, suite.url, 'inputs');
  await inGallery(page, `root.clips.replaceClips(${JSON.stringify(clips.map((c) => ({ type: 'kill', inputPath: PATH, ...c })))})`);
  return { page, errors };
}

const cardTexts = (page: Page) =>
  page.locator('.clip-card').evaluateAll((cards) =>
    cards.map((card) => [card.querySelector('.clip-index')?.textContent, card.querySelector('.clip-score')?.textContent ?? null, card.querySelector('.clip-streak')?.textContent ?? null]),
  );

describe('ranked clip list', () => {
  test('cards show the score and a streak count; sorting by score keeps each clip its number and is remembered', async () => {
    const { page, errors } = await withClips([
      { start: 30, end: 36, triggerTime: 31, score: 2 },
      { start: 2, end: 8, triggerTime: 3, score: 5, streak: 3 },
      { start: 50, end: 56, triggerTime: 51, score: 2.5 },
      { start: 70, end: 76, triggerTime: 71 },
    ]);
    // By time: #2 (2 s) first; a clip from before scores existed shows none.
    expect(await cardTexts(page)).toEqual([
      ['#2', '★5', '×3'],
      ['#1', '★2', null],
      ['#3', '★2.5', null],
      ['#4', null, null],
    ]);
    expect(await page.locator('.clip-card >> nth=0').getAttribute('aria-label')).toBe('Clip 2, kill ×3, score 5');
    await page.getByLabel('Sort clips by').selectOption('score');
    expect((await cardTexts(page)).map((row) => row[0])).toEqual(['#2', '#3', '#1', '#4']);
    expect(await inGallery(page, "shell.storeData.get('clipOrder')")).toBe('score');
    // The buttons act on the clip shown, not on the store position of the row.
    await page.locator('.clip-card >> nth=1').hover();
    await page.locator('.clip-card >> nth=1').getByRole('button', { name: 'Remove' }).click();
    expect(await inGallery(page, 'root.clips.list.map((c) => c.start)')).toEqual([30, 2, 70]);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a score in the thousands is shortened on the thumbnail, kept whole in its title, and clear of the duration', async () => {
    const { page, errors } = await withClips([
      { start: 2, end: 21, triggerTime: 3, score: 2752 },
      { start: 30, end: 49, triggerTime: 31, score: 19843 },
    ]);
    expect(await cardTexts(page)).toEqual([['#1', '★2.8K', null], ['#2', '★20K', null]]);
    expect(await page.locator('.clip-score >> nth=0').getAttribute('title')).toMatch(/^Score 2752:/);
    for (const nth of [0, 1]) {
      const score = (await page.locator(`.clip-score >> nth=${nth}`).boundingBox())!;
      const duration = (await page.locator(`.clip-duration >> nth=${nth}`).boundingBox())!;
      expect(score.x + score.width, 'the score badge runs into the duration').toBeLessThanOrEqual(duration.x);
    }
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('highlight reel in the export panel', () => {
  test('"Highlight reel" shows its controls instead of combining and cutting; they set what the reel shows', async () => {
    const { page, errors } = await withClips([
      { start: 2, end: 8, triggerTime: 3, score: 5 },
      { start: 30, end: 36, triggerTime: 31, score: 2 },
      { start: 50, end: 56, triggerTime: 51, score: 1 },
    ]);
    await page.getByRole('radio', { name: 'Highlight reel with the best' }).check();
    expect(await inGallery(page, 'root.export.saveMode')).toBe('reel');
    expect(await page.locator('.combine-row').count()).toBe(0);
    expect(await page.locator('#export-cut').count()).toBe(0);
    expect(await page.locator('.reel-count').textContent()).toBe('3 moments');
    await page.getByLabel('Number of moments').fill('2');
    expect(await page.locator('.reel-count').textContent()).toBe('2 moments');
    await page.getByRole('radio', { name: 'All scoring at least' }).check();
    await page.getByLabel('Lowest score').fill('9');
    expect(await page.locator('.reel-count').textContent()).toBe('No moment scores at least 9');
    expect(await page.getByRole('button', { name: 'Save Clips' }).isDisabled()).toBe(true);
    await page.getByLabel('Lowest score').fill('2');
    await page.locator('#reel-order').selectOption('score');
    await page.getByLabel('Crossfade').check();
    await page.getByLabel('Captions').uncheck();
    expect(await page.getByRole('button', { name: 'Save Clips' }).isDisabled()).toBe(false);
    expect(JSON.parse(await inGallery<string>(page, "shell.storeData.get('reel')"))).toEqual({
      pick: 'above', count: 2, minScore: 2, order: 'score', captions: false, crossfade: true,
    });
    expect(await inGallery(page, 'root.export.reelMoments.map((m) => m.start)')).toEqual([2, 30]);
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('streak condition in the editor', () => {
  const field = (page: Page, label: string) => page.locator(`.editor-field:has(> span:text-is("${label}"))`).locator('input').first();

  test('"Only streaks" writes the condition and the weight into the trigger; off removes the condition', async () => {
    const { page, errors } = await openAppPage(suite.browser, suite.url, { width: 1280, height: 900 });
    await page.evaluate(() => {
      const app = (window as any).quilldrake;
      app.configs.addConfig({ id: 'test-game', title: 'Test Game', triggers: [] });
      app.configs.addTrigger();
    });
    await page.waitForSelector('.editor-panel');
    const trigger = () => page.evaluate(() => {
      const t = (window as any).quilldrake.configs.editedTrigger;
      return { streak: t.extra.streak ?? null, weight: t.extra.weight ?? null };
    });
    expect(await field(page, 'At least (N)').isDisabled()).toBe(true);
    await page.getByLabel('Only streaks: at least N results within W seconds').check();
    await field(page, 'At least (N)').fill('3');
    await field(page, 'At least (N)').blur();
    await field(page, 'Within (W s)').fill('4.5');
    await field(page, 'Within (W s)').blur();
    await field(page, 'Weight').fill('2');
    await field(page, 'Weight').blur();
    expect(await trigger()).toEqual({ streak: { count: 3, within: 4.5 }, weight: 2 });
    await page.getByLabel('Only streaks: at least N results within W seconds').uncheck();
    expect(await trigger()).toEqual({ streak: null, weight: 2 });
    expect(errors).toEqual([]);
    await page.close();
  });
});
