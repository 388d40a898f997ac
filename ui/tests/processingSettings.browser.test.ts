// Processing settings panel: the "Fast decode" checkbox beside the other two,
// what it sets, and its help box inside the window at both sizes.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, inGallery, openGallery, SIZES } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

describe('fast decode', () => {
  test('a third checkbox after the other two, on by default, sets the processing store both ways', async () => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'empty');
    const panel = page.getByRole('region', { name: 'Processing settings' });
    const labels = await panel.locator('.check-row').evaluateAll((rows) => rows.map((r) => r.textContent!.replace('?', '').trim()));
    expect(labels.map((l) => l.split('\n')[0])).toEqual(['Save screenshots', 'Auto export when finished', expect.stringMatching(/^Fast decode/)]);
    const box = panel.getByRole('checkbox', { name: 'Fast decode' });
    expect(await box.isChecked()).toBe(true);
    await box.click();
    expect(await inGallery(page, 'root.processing.fastDecode')).toBe(false);
    expect(await box.isChecked()).toBe(false);
    await page.getByText('Fast decode', { exact: true }).click(); // the label toggles it too
    expect(await inGallery(page, 'root.processing.fastDecode')).toBe(true);
    await inGallery(page, 'root.processing.setFastDecode(false)');
    await expect.poll(() => box.isChecked()).toBe(false);
    expect(errors).toEqual([]);
    await page.close();
  });

  test.each(SIZES)('the help box opens on focus and stays inside the window at %j', async (size) => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty', size);
    const mark = page.getByLabel('About fast decode');
    const tip = mark.getByRole('tooltip');
    expect(await tip.isVisible()).toBe(false);
    await mark.focus();
    await expect.poll(() => tip.isVisible()).toBe(true);
    expect(await tip.textContent()).toContain('Only used at 2 samples per second or fewer.');
    const rect = (await tip.boundingBox())!;
    expect(rect.x).toBeGreaterThanOrEqual(0);
    expect(rect.x + rect.width).toBeLessThanOrEqual(size.width);
    expect(rect.y + rect.height).toBeLessThanOrEqual(size.height);
    await page.close();
  });
});
