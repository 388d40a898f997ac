// Clip-card thumbnails on the application's page over the in-memory shell: the
// frame at the trigger time is made once with ffmpeg into the cache folder and
// shown in the card; a failed frame keeps the placeholder; with thousands of
// clips only the cards on screen ask, at most two ffmpeg runs at a time.
import { expect, test, beforeAll, afterAll } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { browserSuite, MEDIA, openAppPage, routeWhileOpen, testVideo, SIZES } from './harness';

const suite = browserSuite({ beforeAll, afterAll });
const PATH = '/home/user/Videos/ranked match 1.webm';

/** A real 160 px JPEG of the test video, served as every thumbnail. */
function thumbnailJpeg(): Buffer {
  const file = join(MEDIA, 'thumbnail.jpg');
  if (!existsSync(file)) {
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-ss', '12', '-i', testVideo('ranked match 1.webm'),
      '-frames:v', '1', '-vf', 'scale=160:-2', file], { timeout: 60_000 });
  }
  return readFileSync(file);
}

/** The page with one input; `ffmpeg` answers with `code` and writes a JPEG when it succeeds. */
async function openApp(code: number, size = SIZES[0]) {
  const served: string[] = [];
  const jpeg = thumbnailJpeg();
  const { page, errors, logs } = await openAppPage(suite.browser, suite.url, size, (page) =>
    routeWhileOpen(page, '**/thumbnails/*', (route) => {
      served.push(new URL(route.request().url()).pathname);
      return route.fulfill({ status: 200, body: jpeg, headers: { 'Content-Type': 'image/jpeg' } });
    }),
  );
  await page.evaluate(
    ([path, code]) => {
      const shell = (window as any).quilldrake.shell;
      shell.files.set(path, 'x'.repeat(1000));
      (window as any).__spawned = [];
      (window as any).__running = 0;
      (window as any).__mostRunning = 0;
      shell.processHandler = (_program: string, args: string[]) => {
        (window as any).__spawned.push(args);
        if (code === 0) shell.files.set(args[args.length - 1], 'JPEG');
        return { code, lines: code === 0 ? [] : ['[error] could not seek'] };
      };
      return (window as any).addFromUrl(path);
    },
    [PATH, code] as const,
  );
  return { page, errors, logs, served };
}

function addClips(page: import('playwright-core').Page, times: number[]) {
  return page.evaluate(
    ([path, times]) => {
      const app = (window as any).quilldrake;
      for (const t of times) app.clips.addClip(t, { id: 'kill', secondsBefore: 1, secondsAfter: 1 }, path);
    },
    [PATH, times] as const,
  );
}

const spawned = (page: import('playwright-core').Page) => page.evaluate(() => (window as any).__spawned as string[][]);

test('a card shows the frame at its trigger time, made once into the cache folder', async () => {
  const { page, errors, served } = await openApp(0);
  await addClips(page, [12, 40]);
  const thumb = page.locator('.clip-card[data-index="0"] .clip-thumb');
  await expect.poll(() => thumb.evaluate((e) => getComputedStyle(e).backgroundImage), { timeout: 15_000 }).toMatch(/thumbnails\/[0-9a-f]{16}\.jpg/);
  await expect.poll(() => served.length).toBe(2);
  const runs = await spawned(page);
  expect(runs).toHaveLength(2);
  const first = runs.find((args) => args.includes('12'))!;
  expect(first.slice(first.indexOf('-ss'), first.indexOf('-ss') + 4)).toEqual(['-ss', '12', '-i', PATH]);
  expect(first).toContain('scale=160:-2');
  expect(first[first.length - 1]).toMatch(/^\/home\/user\/\.cache\/Quilldrake\/thumbnails\/[0-9a-f]{16}\.jpg$/);
  // Both images really loaded in the page.
  await expect
    .poll(() => page.evaluate(() => [...document.querySelectorAll('.clip-thumb')].map((e) => getComputedStyle(e).backgroundImage.includes('thumbnails/'))))
    .toEqual([true, true]);

  // Removing and adding the same clip again reuses the file: no new ffmpeg run.
  await page.evaluate(() => {
    const app = (window as any).quilldrake;
    app.clips.removeClip(app.clips.clips[0]);
  });
  await addClips(page, [12]);
  await expect.poll(() => page.locator('.clip-card').count()).toBe(2);
  await page.waitForTimeout(300);
  expect(await spawned(page)).toHaveLength(2);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('no thumbnail is made while a job runs; the cards on screen get theirs when it ends', async () => {
  const { page, errors, served } = await openApp(0);
  const setState = (state: string) =>
    page.evaluate((state) => void ((window as any).quilldrake.processing.state = state), state);
  await setState('started');
  await addClips(page, [12, 40]);
  await expect.poll(() => page.locator('.clip-card').count()).toBe(2);
  await page.waitForTimeout(500);
  expect(await spawned(page)).toHaveLength(0);
  await setState('done');
  await expect.poll(() => served.length, { timeout: 15_000 }).toBe(2);
  expect(await spawned(page)).toHaveLength(2);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('a failed frame keeps the placeholder and logs why', async () => {
  const { page, errors, logs } = await openApp(1);
  await addClips(page, [12]);
  await expect.poll(() => logs.some((l) => l.startsWith(`[clips] no thumbnail of ${PATH} at 12s`))).toBe(true);
  expect(await page.locator('.clip-thumb').evaluate((e) => getComputedStyle(e).backgroundImage)).toBe('none');
  expect(await page.locator('.clip-icon').getAttribute('aria-label')).toBe('play');
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);

test('with 3,000 clips only the cards on screen ask, and never more than two at a time', async () => {
  const { page, errors } = await openApp(0);
  // ffmpeg that takes a while, counting how many run at once.
  await page.evaluate(() => {
    const shell = (window as any).quilldrake.shell;
    const w = window as any;
    const spawn = shell.process.spawn;
    shell.process.spawn = async (program: string, args: string[]) => {
      w.__running++;
      w.__mostRunning = Math.max(w.__mostRunning, w.__running);
      await new Promise((ok) => setTimeout(ok, 40));
      w.__running--;
      return spawn(program, args);
    };
  });
  await addClips(page, Array.from({ length: 3000 }, (_, i) => i * 10));
  await expect.poll(() => page.locator('.clip-thumb[style*="thumbnails/"]').count(), { timeout: 20_000 }).toBeGreaterThan(3);
  const cards = await page.locator('.clip-card').count();
  await page.waitForTimeout(500);
  const runs = (await spawned(page)).length;
  expect(runs).toBeLessThanOrEqual(cards);
  expect(await page.evaluate(() => (window as any).__mostRunning)).toBeLessThanOrEqual(2);
  // Scrolling far down asks for the cards there, not for the thousands passed over.
  await page.locator('.clip-list').evaluate((e) => (e.scrollTop = e.scrollHeight));
  await expect.poll(() => page.locator('.clip-card[data-index="2999"] .clip-thumb[style*="thumbnails/"]').count(), { timeout: 20_000 }).toBe(1);
  expect((await spawned(page)).length).toBeLessThan(runs + 2 * cards);
  expect(errors).toEqual([]);
  await page.close();
}, 120_000);
