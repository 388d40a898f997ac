// The timeline rows and "ADD TRIGGER" on the application's page over the
// in-memory shell: shown for the selected configuration before any video,
// acting on their own trigger when ids repeat, and saying what to do when no
// configuration is selected. Also the frame keys with a checkbox focused.
import { expect, test, beforeAll, afterAll, describe } from 'vitest';
import type { Page } from 'playwright-core';
import { browserSuite, openAppPage } from './harness';

const suite = browserSuite({ beforeAll, afterAll });

const addConfig = (page: Page) =>
  page.evaluate(() => (window as any).quilldrake.configs.addConfig({ id: 'test-game', title: 'Test Game', triggers: [] }));

/** [title, enabled, open in the editor] of each trigger of the selected configuration. */
const triggers = (page: Page) =>
  page.evaluate(() => {
    const configs = (window as any).quilldrake.configs;
    return configs.selectedTriggers.map((t: any) => [t.title, t.enabled, configs.editedTrigger === t]);
  });

/** [title, disabled note shown, highlighted] of each row. */
const rows = (page: Page) =>
  page.locator('.timeline-row').evaluateAll((list) =>
    list.map((row) => [row.querySelector('.timeline-title')!.textContent, !!row.querySelector('.timeline-disabled-note'), row.classList.contains('editing')]),
  );

describe('timeline rows', () => {
  test('a selected configuration shows its rows and "ADD TRIGGER" before any video is added', async () => {
    const { page, errors } = await openAppPage(suite.browser, suite.url);
    expect(await page.locator('.welcome').isVisible()).toBe(true);
    await addConfig(page);
    await page.getByRole('button', { name: 'ADD TRIGGER' }).click();
    await page.locator('.editor-panel').getByRole('button', { name: /close/i }).first().click();
    expect(await rows(page)).toEqual([['New Trigger', false, false]]);
    // No duration yet: no status bar, but the rows can be edited.
    expect(await page.locator('.status-bar').count()).toBe(0);
    await page.locator('.timeline-row .timeline-name').click();
    expect(await page.locator('.editor-panel').isVisible()).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('two triggers with the id "custom-trigger": each row opens, toggles and highlights its own', async () => {
    const { page, errors } = await openAppPage(suite.browser, suite.url);
    // With a video, as rows were first shown only then.
    await page.evaluate(() => (window as any).addFromUrl('/home/user/Videos/ranked match 1.webm'));
    await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement | null)?.readyState! >= 1, null, { timeout: 15_000 });
    await addConfig(page);
    const add = page.getByRole('button', { name: 'ADD TRIGGER' });
    await add.click();
    await add.click();
    expect(await page.evaluate(() => (window as any).quilldrake.configs.selectedTriggers.map((t: any) => t.id))).toEqual([
      'custom-trigger',
      'custom-trigger',
    ]);
    // The second is open after its addition; rename it in the editor, then close.
    await page.locator('.editor-field:has(> span:text-is("Title")) input').fill('Second');
    expect(await triggers(page)).toEqual([['New Trigger', true, false], ['Second', true, true]]);
    expect(await rows(page)).toEqual([['New Trigger', false, false], ['Second', false, true]]);

    const second = page.locator('.timeline-row').nth(1);
    await second.locator('.timeline-name').click(); // open there: closes the editor
    expect(await triggers(page)).toEqual([['New Trigger', true, false], ['Second', true, false]]);
    await second.locator('.timeline-name').click();
    expect(await triggers(page)).toEqual([['New Trigger', true, false], ['Second', true, true]]);

    await second.hover();
    await second.locator('input[type=checkbox]').click();
    expect(await triggers(page)).toEqual([['New Trigger', true, false], ['Second', false, true]]);
    expect(await rows(page)).toEqual([['New Trigger', false, false], ['Second', true, true]]);

    const first = page.locator('.timeline-row').nth(0);
    await first.locator('.timeline-name').click();
    expect(await triggers(page)).toEqual([['New Trigger', true, true], ['Second', false, false]]);
    expect(await rows(page)).toEqual([['New Trigger', false, true], ['Second', true, false]]);
    expect(errors).toEqual([]);
    await page.close();
  });

  test('"ADD TRIGGER" without a configuration is disabled and says what to do; a selected one enables it', async () => {
    const { page, errors } = await openAppPage(suite.browser, suite.url);
    const add = page.getByRole('button', { name: 'ADD TRIGGER' });
    expect(await add.isDisabled()).toBe(true);
    const note = page.locator('#' + (await add.getAttribute('aria-describedby')));
    expect(await note.textContent()).toBe('Choose a configuration under "Select Config", or make one with "New config", to add triggers.');
    expect(await note.isVisible()).toBe(true);
    await addConfig(page);
    expect(await add.isDisabled()).toBe(false);
    expect(await page.locator('.add-trigger-note').count()).toBe(0);
    await add.click();
    expect(await triggers(page)).toEqual([['New Trigger', true, true]]);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// The page's media answers are whole files (no byte ranges), so the player cannot
// seek there: a step shows as the pause every step makes.
test('"." steps the player (pausing it) while a checkbox has focus; "," typed in a text field does not', async () => {
  const { page, errors } = await openAppPage(suite.browser, suite.url);
  await page.evaluate(() => (window as any).addFromUrl('/home/user/Videos/ranked match 1.webm'));
  await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement | null)?.readyState! >= 2, null, { timeout: 15_000 });
  const play = () => page.evaluate(() => document.querySelector('video')!.play());
  const paused = () => page.evaluate(() => document.querySelector('video')!.paused);
  await page.getByRole('checkbox', { name: 'Fast decode', exact: true }).click();
  expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).type)).toBe('checkbox');
  await play();
  await page.keyboard.press('.');
  expect(await paused()).toBe(true);
  await page.locator('#samples-per-second').focus();
  await play();
  await page.keyboard.press(',');
  expect(await paused()).toBe(false);
  expect(errors).toEqual([]);
  await page.close();
}, 60_000);
