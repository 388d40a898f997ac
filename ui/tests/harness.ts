// Browser test harness: serves the built interface (and generated test videos)
// on 127.0.0.1 and drives Debian's Chromium through playwright-core. Every wait
// is bounded.
import { createServer, type Server } from 'node:http';
import { createReadStream, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve } from 'node:path';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { chromium, type Browser, type Page, type Route } from 'playwright-core';

export const ROOT = resolve(import.meta.dirname, '../..');
export const DIST = process.env.QUILL_UI_DIST ?? join(ROOT, 'build/ui-dist');
export const MEDIA = join(tmpdir(), 'quill-ui-media');

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.map': 'application/json',
  '.webm': 'video/webm',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
};

/** Serves DIST at / and MEDIA at /media/, with byte ranges for the videos. */
export async function serve(): Promise<{ url: string; close: () => Promise<void> }> {
  if (!existsSync(join(DIST, 'gallery.html'))) throw new Error(`no built interface in ${DIST}: run "npm run ui:build"`);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const [base, rel] = path.startsWith('/media/') ? [MEDIA, path.slice(7)] : [DIST, path.slice(1) || 'index.html'];
    const file = normalize(join(base, rel));
    if (!file.startsWith(base) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    const size = statSync(file).size;
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const range = /bytes=(\d*)-(\d*)/.exec(req.headers.range ?? '');
    if (range) {
      const start = range[1] ? Number(range[1]) : 0;
      const end = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      res.writeHead(206, {
        'Content-Type': type,
        'Content-Range': `bytes ${start}-${end}/${size}`,
        'Content-Length': end - start + 1,
        'Accept-Ranges': 'bytes',
      });
      createReadStream(file, { start, end }).pipe(res);
    } else {
      res.writeHead(200, { 'Content-Type': type, 'Content-Length': size, 'Accept-Ranges': 'bytes' });
      createReadStream(file).pipe(res);
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const port = (server.address() as { port: number }).port;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

/** A short VP8 test video (counter and moving pattern), made once per machine. */
export function testVideo(name: string, seconds = 120): string {
  mkdirSync(MEDIA, { recursive: true });
  const file = join(MEDIA, name);
  if (!existsSync(file)) {
    execFileSync(
      'ffmpeg',
      ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=320x180:rate=5:duration=${seconds}`,
       '-c:v', 'libvpx', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '600k', file + '.part.webm'],
      { timeout: 300_000 },
    );
    execFileSync('mv', [file + '.part.webm', file]);
  }
  return file;
}

export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.QUILL_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--autoplay-policy=no-user-gesture-required',
    ],
    timeout: 30_000,
  });
}

export interface Viewport {
  width: number;
  height: number;
}

export const SIZES: Viewport[] = [
  { width: 1024, height: 768 },
  { width: 1920, height: 1080 },
];

/**
 * Answers the fake shell's media server from MEDIA/ (a video by its file name,
 * with byte ranges, so the player can seek, and the CORS header its anonymous
 * requests need) and the clip thumbnails (MEDIA/thumbnail.jpg for each).
 */
async function routeGalleryMedia(page: Page, base: string) {
  await routeWhileOpen(page, 'http://localhost:4567/**', async (route) => {
    // The path is encoded twice: once by the media server's rules, once as a URL.
    const name = decodeURIComponent(decodeURIComponent(new URL(route.request().url()).pathname)).split('/').pop() ?? '';
    const response = await route.fetch({ url: `${base}media/${encodeURIComponent(name)}` });
    await route.fulfill({ response, headers: { ...response.headers(), 'access-control-allow-origin': '*' } });
  });
  await routeWhileOpen(page, '**/thumbnails/*.jpg', (route) => route.fulfill({ path: join(MEDIA, 'thumbnail.jpg') }).catch(() => route.fulfill({ status: 404 })));
}

/**
 * page.route, for routes still answering when a test closes its page: the
 * player may be loading a range right then, and the request, its fetched
 * response and its context go with the page ("Request context disposed",
 * "Fetch response has been disposed", "… has been closed"). Those errors end
 * the handler quietly; any other is thrown.
 */
export function routeWhileOpen(page: Page, url: string, handler: (route: Route) => Promise<unknown>) {
  return page.route(url, async (route) => {
    try {
      await handler(route);
    } catch (error) {
      if (page.isClosed() || (error instanceof Error && /\bdisposed\b|has been closed/.test(error.message))) return;
      throw error;
    }
  });
}

/** Opens the gallery in a scenario, once its stores have started; collects page errors so a test can assert none happened. */
export async function openGallery(browser: Browser, base: string, scenario: string, viewport: Viewport = SIZES[0]) {
  const page = await browser.newPage({ viewport });
  page.setDefaultTimeout(10_000);
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await routeGalleryMedia(page, base);
  await page.goto(`${base}gallery.html?scenario=${scenario}`, { waitUntil: 'load', timeout: 15_000 });
  await page.waitForSelector('html[data-started] .frame');
  return { page, errors };
}

/**
 * Opens the application's page (index.html) over the in-memory shell, once its
 * start-up has finished; the fake media server's requests get the generated test
 * video. `beforeLoad` may add routes of its own. Collects page errors and console lines.
 */
export async function openAppPage(browser: Browser, base: string, viewport: Viewport = SIZES[0], beforeLoad?: (page: Page) => Promise<void>) {
  const page = await browser.newPage({ viewport });
  page.setDefaultTimeout(10_000);
  const errors: string[] = [];
  const logs: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => logs.push(m.text()));
  const video = readFileSync(testVideo('ranked match 1.webm'));
  await routeWhileOpen(page, 'http://localhost:4567/**', (route) =>
    route.fulfill({ status: 200, body: video, headers: { 'Content-Type': 'video/webm', 'Access-Control-Allow-Origin': '*' } }),
  );
  await beforeLoad?.(page);
  await page.goto(base + 'index.html', { waitUntil: 'load', timeout: 15_000 });
  await page.waitForSelector('html[data-started]');
  return { page, errors, logs };
}

/** Runs `fn` inside the gallery page, in one action, with its root store, its shell and its clock `now` (`window.gallery`). */
export function inGallery<T>(page: Page, fn: string): Promise<T> {
  return page.evaluate(`(() => { const { root, shell, now, runInAction } = window.gallery; return runInAction(() => (${fn})); })()`) as Promise<T>;
}

/** One server and one browser for a test file. */
export function browserSuite(hooks: { beforeAll: (fn: () => unknown, t?: number) => void; afterAll: (fn: () => unknown) => void }) {
  const ctx = {} as { url: string; browser: Browser; close: () => Promise<void> };
  hooks.beforeAll(async () => {
    testVideo('ranked match 1.webm');
    const server = await serve();
    ctx.url = server.url;
    ctx.close = server.close;
    ctx.browser = await launch();
  }, 400_000);
  hooks.afterAll(async () => {
    await ctx.browser?.close();
    await ctx.close?.();
  });
  return ctx;
}

/** Waits until the player has a frame to show. */
export async function videoReady(page: Page) {
  await page.waitForFunction(() => (document.querySelector('video') as HTMLVideoElement).readyState >= 2, null, {
    timeout: 15_000,
  });
}
