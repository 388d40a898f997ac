// Application frame: layout, step emphasis, "Find Clips" rules, file drop
// colours, the update panel in each state, the welcome panel.
import { describe, expect, test, beforeAll, afterAll } from 'vitest';
import { browserSuite, inGallery, openGallery, SIZES, videoReady } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

describe('layout', () => {
  test.each(SIZES)('three columns at %j with nothing overflowing the window', async (size) => {
    const { page, errors } = await openGallery(suite.browser, suite.url, 'clips', size);
    const cols = await page.locator('.column').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));
    expect(cols).toEqual([250, size.width - 500, 250]);
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.frame')!).backgroundColor)).toBe('rgb(40, 44, 52)');
    // no element sticks out of the window sideways
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - innerWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('steps', () => {
  test('the current step is filled; "Find Clips" needs a configuration and inputs and is off while started', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    const current = () => page.locator('.step-button.current').getAttribute('data-step');
    const find = page.getByRole('button', { name: 'Find Clips' });
    expect(await current()).toBe('add-videos');
    expect(await find.isDisabled()).toBe(true);
    // The job runs until the test ends it (or "Stop processing" does).
    await inGallery(page, `(shell.backend.manual = true, root.inputs.addInput({ path: '/home/user/Videos/ranked match 1.webm' }))`);
    await videoReady(page);
    expect(await find.isDisabled()).toBe(true); // no configuration yet
    // A configuration with one trigger (the new trigger opens in the editor: close it to see the inputs again).
    await inGallery(page, `(root.configs.addConfig({ id: 'a', title: 'Game A', triggers: [] }), root.configs.addTrigger(), root.configs.openInEditor(null))`);
    await page.locator('.config-select').selectOption('a');
    expect(await find.isDisabled()).toBe(false);
    expect(await current()).toBe('find-clips');
    await find.click();
    await expect.poll(() => page.locator('.step-button.current').count()).toBe(0);
    expect(await find.isDisabled()).toBe(true);
    const stop = page.getByRole('button', { name: 'Stop processing' });
    expect(await stop.getAttribute('title')).toBe('Stop processing');
    await stop.click();
    expect(await stop.count()).toBe(0);
    expect(await find.isDisabled()).toBe(false);
    await inGallery(page, `root.processing.state = 'done'`);
    expect(await current()).toBe('save-clips');
    await page.locator('.config-select').selectOption('');
    expect(await inGallery(page, 'root.configs.selectedId')).toBeNull();
    await page.close();
  });
});

describe('file drop', () => {
  test.each([
    [['/v/a.mp4', '/v/b.mkv'], 'rgb(15, 59, 15)', ['/v/a.mp4', '/v/b.mkv']],
    [['/v/a.mp4', '/v/b.txt'], 'rgb(69, 18, 0)', ['/v/a.mp4']],
    [['/v/folder'], 'rgb(69, 18, 0)', []],
    [['/v/A.MP4'], 'rgb(69, 18, 0)', []],
  ])('dragging %j colours the window %s; dropping adds %j', async (paths, colour, added) => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    const bg = () => page.evaluate(() => getComputedStyle(document.querySelector('.frame')!).backgroundColor);
    await inGallery(page, `shell.emit('file-drop-hover', ${JSON.stringify(paths)})`);
    await expect.poll(bg).toBe(colour);
    await inGallery(page, `shell.emit('file-drop-hover', [])`); // an empty list changes nothing
    await expect.poll(bg).toBe(colour);
    await inGallery(page, `shell.emit('file-drop', ${JSON.stringify(paths)})`);
    await expect.poll(bg).toBe('rgb(40, 44, 52)');
    await expect.poll(() => inGallery(page, 'root.inputs.inputs.map((i) => i.path)')).toEqual(added);
    await page.close();
  });
});

describe('update panel', () => {
  test.each([
    ['checking', false, []],
    ['up-to-date', false, []],
    ['skipped', false, []],
    ['update-available', true, ['Update', 'Skip for now']],
    ['updating', true, []],
    ['updated', true, ['Relaunch']],
    ['error', true, ['Dismiss']],
  ])('state %s: shown %s, buttons %j', async (state, shown, buttons) => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    await inGallery(page, `(root.frame.manifest = { version: '0.14.0' }, root.frame.updateError = 'bad signature', root.frame.updateState = '${state}')`);
    const panel = page.locator('.update-panel');
    await expect.poll(() => panel.evaluate((el) => el.getBoundingClientRect().bottom > 0 && getComputedStyle(el).visibility === 'visible'), { timeout: 3000 }).toBe(shown);
    if (shown) expect(await panel.locator('h2').textContent()).toBe('Update Available: 0.14.0');
    expect(await panel.locator('button').allTextContents()).toEqual(buttons);
    await page.close();
  });

  test('texts of "updating" and "error"; an ERROR status brings the panel down; "Dismiss" hides it', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'updating');
    const panel = page.locator('.update-panel');
    expect(await panel.locator('.update-note').textContent()).toBe('Downloading...');
    expect(await panel.locator('.endless-bar').count()).toBe(1);
    await inGallery(page, `(root.frame.updateState = 'skipped', shell.emit('updater-status', { status: 'ERROR', error: 'disk full' }))`);
    await expect.poll(() => panel.getAttribute('data-state')).toBe('error');
    expect(await panel.locator('.update-error-intro').textContent()).toBe('An error occurred while updating:');
    expect(await panel.locator('.update-error').textContent()).toBe('disk full');
    expect(await panel.locator('.update-manual').textContent()).toBe('Please manually download the latest version from https://quilldrake.example');
    expect(await panel.getByRole('link', { name: 'Open site' }).getAttribute('href')).toBe('https://quilldrake.example/download');
    await panel.getByRole('button', { name: 'Dismiss' }).click();
    expect(await inGallery(page, 'root.frame.updateState')).toBe('skipped');
    await page.close();
  });

  test('the check result sets the state; "Update" installs and relaunches', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    await page.evaluate(() => {
      const { root, shell } = (window as any).gallery;
      shell.updater.check = async () => ({ version: '1.2.3' });
      shell.updater.install = async () => {
        shell.emit('updater-status', { status: 'PENDING' });
        shell.emit('updater-status', { status: 'DONE' });
      };
      return root.frame.checkForUpdate();
    });
    expect(await inGallery(page, 'root.frame.updateState')).toBe('update-available');
    await page.getByRole('button', { name: 'Update' }).click();
    await expect.poll(() => inGallery(page, "shell.calls.filter((c) => c === 'relaunch').length")).toBe(1);
    expect(await inGallery(page, 'root.frame.updateState')).toBe('updated');
    await page.close();
  });
});

describe('welcome panel', () => {
  test('steps, and the chat line only when a chat link is configured', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    expect(await page.locator('.welcome li').allTextContents()).toEqual([
      'Import gameplay videos',
      'Choose game config',
      'Detect clips automatically',
      'Save and export',
    ]);
    expect(await page.locator('.welcome-help').textContent()).toBe('Need help? Ask on Discord.');
    await page.getByRole('link', { name: 'Ask on Discord' }).click();
    await expect.poll(() => inGallery(page, "shell.calls.filter((c) => c.startsWith('open '))")).toEqual(['open https://discord.example/invite']);
    await page.goto(suite.url + 'gallery.html?scenario=empty&chat=');
    await page.waitForSelector('html[data-started] .welcome');
    expect(await page.locator('.welcome-help').count()).toBe(0);
    await page.close();
  });

  test('the help box of "samples per second" shows its three lines on hover', async () => {
    const { page } = await openGallery(suite.browser, suite.url, 'empty');
    const mark = page.getByLabel('About samples per second');
    await mark.hover();
    expect(await mark.locator('.help-box > span').allTextContents()).toEqual([
      '👉 Higher values = more accurate, and will catch faster events',
      '👉 Lower values = faster processing time',
      '👉 2-5 range = good sweetspot to balance accuracy and speed',
    ]);
    expect(await mark.locator('.help-box').isVisible()).toBe(true);
    await page.close();
  });
});
