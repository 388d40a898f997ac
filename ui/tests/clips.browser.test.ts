// Clip cards and timeline rows: trim buttons and their disabled rules, the
// play/pause icon and fill, markers and cursor, a clip that stops at its end,
// and a 10,000-clip list that stays windowed.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, inGallery, openGallery, videoReady } from './harness';

const suite = browserSuite({ beforeAll, afterAll });
const PATH = '/home/user/Videos/ranked match 1.webm';

async function oneClip(start: number, end: number) {
  const { page, errors } = await openGallery(suite.browser, suite.url, 'inputs');
  await inGallery(page, `root.clips.replaceClips([...root.clips.list, { start: ${start}, end: ${end}, type: 'kill', triggerTime: ${start}, inputPath: '${PATH}' }])`);
  await page.locator('.clip-card').hover();
  return { page, errors, card: page.locator('.clip-card') };
}

describe('clip card', () => {
  test.each([
    // start, end, disabled: start-, start+, end-, end+
    [0, 5, [true, false, false, false]],
    [3, 3, [false, true, true, false]],
    [4, 3, [false, true, true, false]],
    [-1, 0, [true, false, true, false]],
    [2, 8, [false, false, false, false]],
  ])('clip %s-%s: trim buttons disabled %j', async (start, end, disabled) => {
    const { page, card } = await oneClip(start, end);
    const names = ['start minus one second', 'start plus one second', 'end minus one second', 'end plus one second'];
    const actual = [];
    for (const name of names) actual.push(await card.getByRole('button', { name }).isDisabled());
    expect(actual).toEqual(disabled);
    await page.close();
  });

  test('plus and minus move start and end by one second; texts follow', async () => {
    const { page, card } = await oneClip(10, 15.4);
    expect(await card.locator('.clip-index').textContent()).toBe('#1');
    expect(await card.locator('.clip-tag').textContent()).toBe('kill');
    expect(await card.locator('.clip-duration').textContent()).toBe('5s');
    await card.getByRole('button', { name: 'start minus one second' }).click();
    await card.getByRole('button', { name: 'end plus one second' }).click();
    await card.getByRole('button', { name: 'end plus one second' }).click();
    expect(await inGallery(page, '[root.clips.list[0].start, root.clips.list[0].end]')).toEqual([9, 17.4]);
    expect(await card.locator('.trim-value').allTextContents()).toEqual(['00:00:09', '00:00:17']);
    expect(await card.locator('.clip-duration').textContent()).toBe('8s');
    await page.close();
  });

  test('"See frame that triggered clip" seeks to the trigger time and pauses; "Remove" removes', async () => {
    const { page, card } = await oneClip(20, 26);
    await inGallery(page, '(root.clips.list[0].triggerTime = 23, root.clips.publish())');
    await videoReady(page);
    await card.getByRole('button', { name: 'See frame that triggered clip' }).click();
    await expect.poll(() => page.evaluate(() => document.querySelector('video')!.currentTime)).toBe(23);
    expect(await page.evaluate(() => document.querySelector('video')!.paused)).toBe(true);
    await expect.poll(() => page.locator('.clip-card.selected').count()).toBe(1);
    await card.getByRole('button', { name: 'Remove' }).click();
    expect(await page.locator('.clip-list-empty').textContent()).toBe('No clips yet...');
    await page.close();
  });

  test('playing a clip shows pause and a fill, and stops at the end of the clip', async () => {
    const { page, card } = await oneClip(2, 4);
    await videoReady(page);
    await card.locator('.clip-thumb').click();
    await expect.poll(() => card.locator('.clip-icon').getAttribute('aria-label')).toBe('pause');
    await expect.poll(() => page.evaluate(() => document.querySelector('video')!.paused), { timeout: 15_000 }).toBe(true);
    const t = await page.evaluate(() => document.querySelector('video')!.currentTime);
    expect(t).toBeGreaterThan(4);
    expect(t).toBeLessThan(5);
    expect(await card.locator('.clip-icon').getAttribute('aria-label')).toBe('play');
    expect(await inGallery(page, 'root.clips.playingClip')).toBeNull();
    await page.close();
  });
});

describe('timeline rows', () => {
  test('markers sit at start/D and span (end-start)/D; the cursor follows the time', async () => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'clips');
    await videoReady(page);
    const rows = page.locator('.timeline-row');
    expect(await rows.count()).toBe(3);
    expect(await rows.first().evaluate((el) => el.getBoundingClientRect().height)).toBe(40);
    const first = page.locator('.timeline-row[data-trigger="kill"] .timeline-marker').first();
    // first kill clip of the input: 2-8 s of 120 s
    const [left, width] = await first.evaluate((el) => {
      const track = el.parentElement!.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return [(box.left - track.left) / track.width, box.width / track.width];
    });
    expect(left).toBeCloseTo(2 / 120, 3);
    expect(width).toBeCloseTo(6 / 120, 3);
    await page.evaluate(() => {
      const v = document.querySelector('video')!;
      v.currentTime = 60;
    });
    await expect.poll(() => page.locator('.timeline-cursor').evaluate((el) => (el as HTMLElement).style.left)).toBe('50%');
    expect(errors).toEqual([]);
    await page.close();
  });

  test('disabled triggers are struck through; the checkbox flips without opening the editor; the name toggles it', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'clips');
    const row = page.locator('.timeline-row[data-trigger="champion"]');
    expect(await row.locator('.timeline-disabled-note').textContent()).toBe('(disabled)');
    expect(await row.locator('.timeline-title').evaluate((el) => getComputedStyle(el).textDecorationLine)).toBe('line-through');
    await row.hover();
    const box = row.locator('input[type=checkbox]');
    expect(await box.getAttribute('title')).toBe('Enable');
    await box.click();
    expect(await box.getAttribute('title')).toBe('Disable');
    expect(await row.locator('.timeline-disabled-note').count()).toBe(0);
    expect(await inGallery(page, 'root.configs.editedTrigger ? root.configs.editedTrigger.id : null')).toBeNull();
    await row.locator('.timeline-name').click();
    expect(await inGallery(page, 'root.configs.editedTrigger ? root.configs.editedTrigger.id : null')).toBe('champion');
    expect(await row.getAttribute('class')).toContain('editing');
    await row.locator('.timeline-name').click();
    expect(await inGallery(page, 'root.configs.editedTrigger ? root.configs.editedTrigger.id : null')).toBeNull();
    await page.close();
  });

  test('a time scale over the tracks; a click on the scale or an empty part of a track seeks there', async () => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'clips');
    await videoReady(page);
    const labels = (await page.locator('.timeline-tick').allTextContents()).map((t) => t.trim());
    expect(labels[0]).toBe('0:00');
    expect(labels.at(-1)).toBe('2:00');
    expect(labels.length).toBeGreaterThan(2);
    // every tick sits at its time's share of the track
    const scale = (await page.locator('.timeline-scale-track').boundingBox())!;
    const track = (await page.locator('.timeline-row[data-trigger="kill"] .timeline-track').boundingBox())!;
    expect([scale.x, scale.width]).toEqual([track.x, track.width]);
    const time = () => page.evaluate(() => document.querySelector('video')!.currentTime);
    // an empty stretch of the "Knock down" track, at 75 % (90 s)
    await page.mouse.click(track.x + track.width * 0.75, (await page.locator('.timeline-row[data-trigger="knock"] .timeline-track').boundingBox())!.y + 4);
    await expect.poll(time).toBeCloseTo(90, 0);
    await page.mouse.click(scale.x + scale.width * 0.25, scale.y + scale.height / 2);
    await expect.poll(time).toBeCloseTo(30, 0);
    expect(await inGallery(page, 'root.clips.playingClip')).toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });

  test('a marker click plays its clip', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'clips');
    await videoReady(page);
    await page.locator('.timeline-row[data-trigger="knock"] .timeline-marker').first().click();
    await expect.poll(() => inGallery(page, 'root.clips.playingClip && root.clips.playingClip.type')).toBe('knock');
    await page.close();
  });
});

test('10,000 clips: the card list stays windowed and scrolls to the last card', async () => {
  const { page, errors } = await openGallery(suite.browser, suite.url, 'inputs');
  await inGallery(page, `(() => { const l = []; for (let i = 0; i < 10000; i++) l.push({ start: i * 30, end: i * 30 + 6, type: 'kill', triggerTime: i * 30 + 3, inputPath: '${PATH}' }); root.clips.replaceClips(l); })()`);
  expect(await page.locator('h2', { hasText: 'Export' }).textContent()).toBe('Export 10000 clips');
  expect(await page.locator('.clip-card').count()).toBeLessThan(40);
  await page.locator('.clip-list').evaluate((el) => (el.scrollTop = el.scrollHeight));
  await expect.poll(() => page.locator('.clip-index').last().textContent()).toBe('#10000');
  expect(errors).toEqual([]);
  await page.close();
});
