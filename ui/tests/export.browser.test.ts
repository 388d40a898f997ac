// Export panel: heading, filename validation, settings controls, the action
// area in each export state.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, inGallery, openGallery } from './harness';

const suite = browserSuite({ beforeAll, afterAll });
const PATH = '/home/user/Videos/ranked match 1.webm';

describe('export panel', () => {
  test.each([
    [0, 'Export clips'],
    [1, 'Export 1 clip'],
    [12, 'Export 12 clips'],
  ])('%i clips: heading "%s", buttons only with clips', async (count, heading) => {
    const { page } = await openGallery(suite.browser, suite.url, 'inputs');
    await inGallery(page, `root.clips.replaceClips(Array.from({ length: ${count} }, (_, i) => ({ start: i, end: i + 2, type: 'kill', triggerTime: i, inputPath: '${PATH}' })))`);
    expect(await page.locator('.export-head h2').textContent()).toBe(heading);
    expect(await page.getByRole('button', { name: 'Export clip timestamps to file' }).count()).toBe(count ? 1 : 0);
    expect(await page.getByRole('button', { name: 'Clear all clips' }).count()).toBe(count ? 1 : 0);
    expect(await page.getByRole('button', { name: 'Save Clips' }).isDisabled()).toBe(count === 0);
    await page.close();
  });

  test('"Save Clips" with no clips looks inert even as the current step: no fill, no accent, disabled', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'inputs');
    await inGallery(page, "root.processing.state = 'done'"); // a run that found nothing
    const save = page.getByRole('button', { name: 'Save Clips' });
    const look = () => save.evaluate((el) => {
      const s = getComputedStyle(el);
      return { background: s.backgroundColor, border: s.borderTopColor, color: s.color };
    });
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
    const dim = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--text-dim').trim());
    const rgb = (hex: string) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
    expect(await save.isDisabled()).toBe(true);
    expect(await look()).toEqual({ background: 'rgba(0, 0, 0, 0)', border: 'rgb(59, 65, 76)', color: rgb(dim) });
    await inGallery(page, `root.clips.replaceClips([{ start: 1, end: 3, type: 'kill', triggerTime: 2, inputPath: '${PATH}' }])`);
    expect(await save.isDisabled()).toBe(false);
    expect((await look()).background).toBe(rgb(accent));
    await page.close();
  });

  test.each([
    ['clips', 'Invalid/missing extension (e.g. .mp4)'],
    ['', 'Filename is required'],
    ['a.MP4', 'Invalid/missing extension (e.g. .mp4)'],
    ['sub/best.mp4', 'Filename must not contain "/"'],
    ['.mp4', 'Filename needs a name before the extension'],
    ['best of.mkv', null],
    ['x.ts', null],
  ])('filename "%s" on leaving the field: %s', async (name, error) => {
    const { page } = await openGallery(suite.browser, suite.url, 'clips');
    await page.getByLabel('Single video').check();
    const field = page.locator('#export-filename');
    await field.fill(name);
    // not validated while typing
    expect(await page.locator('.field-error').count()).toBe(0);
    await field.blur();
    if (error) {
      expect(await page.locator('.field-error').textContent()).toBe(error);
      expect(await field.getAttribute('aria-invalid')).toBe('true');
    } else {
      expect(await page.locator('.field-error').count()).toBe(0);
    }
    expect(await page.getByRole('button', { name: 'Save Clips' }).isDisabled()).toBe(error !== null);
    await page.close();
  });

  test('separate mode shows the pattern read-only; combine window field follows its checkbox; "abc" gives 0', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'clips');
    const field = page.locator('#export-filename');
    expect(await field.inputValue()).toBe('[input]-[trigger]-[#].mp4');
    expect(await field.getAttribute('readonly')).not.toBeNull();
    expect(await field.getAttribute('title')).toBe('Output filenames will match inputs');
    const win = page.getByLabel('Combine window in seconds');
    await win.fill('abc');
    expect(await inGallery(page, 'root.export.combineWindow')).toBe(0);
    await win.fill('-3');
    expect(await inGallery(page, 'root.export.combineWindow')).toBe(0);
    await win.fill('7.5');
    expect(await inGallery(page, 'root.export.combineWindow')).toBe(7.5);
    await page.getByLabel('Combine clips within').uncheck();
    expect(await win.isDisabled()).toBe(true);
    await page.close();
  });

  test('during an export: progress bar, disabled settings; afterwards the results', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'export-running');
    const bar = page.getByRole('progressbar');
    expect(await bar.getAttribute('aria-valuenow')).toBe('3');
    expect(await page.locator('.export-progress-fill').evaluate((el) => (el as HTMLElement).style.width)).toBe('37.5%');
    for (const label of ['Separate video', 'Single video']) expect(await page.getByLabel(label).isDisabled()).toBe(true);
    expect(await page.locator('#export-folder').isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Choose folder' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Save Clips' }).count()).toBe(0);
    expect(await page.getByLabel('Re-encode').isDisabled()).toBe(false);

    await inGallery(page, `(root.export.progress = 8, root.export.setResults([{ videoPath: '/o/a.mp4' }]))`);
    expect(await page.locator('.export-done span').textContent()).toBe('Done, 1 file saved! \u{1F389}');
    await inGallery(page, `(root.export.progress = null, root.export.results.push({ videoPath: '/o/b.mp4', error: 'Failed to write /o/b.mp4' }))`);
    expect(await page.locator('.export-done').count()).toBe(0);
    expect(await page.locator('.export-errors-title').textContent()).toBe('Finished with errors:');
    expect(await page.locator('.export-errors li').allTextContents()).toEqual(['Failed to write /o/b.mp4']);
    await page.close();
  });

  test('"Clear all clips" asks first; "View in folder" opens the folder', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'export-done');
    expect(await page.locator('.export-done span').textContent()).toBe('Done, 9 files saved! \u{1F389}');
    await page.getByRole('button', { name: 'View in folder' }).click();
    await expect.poll(() => inGallery(page, 'shell.calls')).toContain('open /home/user/Videos/');
    const questions: string[] = [];
    page.on('dialog', (d) => {
      questions.push(d.message());
      void d.accept();
    });
    await page.getByRole('button', { name: 'Clear all clips' }).click();
    await expect.poll(() => page.locator('.clip-card').count()).toBe(0);
    expect(questions).toEqual(['Are you sure you want to clear all clips?']);
    expect(await page.locator('.clip-list-empty').textContent()).toBe('No clips yet...');
    await page.close();
  });
});
