// Debian's Chromium plays videos through quilldrake-media with a <video> element:
// an H.264 mp4 and a VP9 webm, made here with ffmpeg, each loaded, sought to its
// middle and ready to play there (readyState 4). The page comes from a small
// loopback server of its own; the video URL carries the access token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { randomInt } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const CHROMIUM = '/usr/bin/chromium';
const BIN_DIR = process.env.QUILL_BIN_DIR;
const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  chromium = null;
}
const skip = !chromium ? 'playwright-core is not installed (scripts/setup)'
  : !existsSync(CHROMIUM) ? 'Debian chromium is not installed'
  : !BIN_DIR || !existsSync(join(BIN_DIR, 'quilldrake-media')) ? 'QUILL_BIN_DIR has no quilldrake-media'
  : false;

function makeVideo(path, codecArgs) {
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
    '-i', 'testsrc2=size=320x240:rate=25:duration=8', ...codecArgs, '-pix_fmt', 'yuv420p', '-g', '25', path],
  { timeout: 120_000 });
  assert.equal(made.status, 0, `ffmpeg could not make ${path}: ${made.stderr}`);
}

// Starts quilldrake-media on a port of its choosing; resolves with the process,
// the port and a function returning everything it has printed.
function startMediaServer(token) {
  return new Promise((resolve, reject) => {
    const child = spawn(join(BIN_DIR, 'quilldrake-media'), [], {
      env: { ...process.env, QUILLDRAKE_MEDIA_TOKEN: token },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error(`no start line: ${out} ${err}`)), 10_000);
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/^\[localhost\] Starting server on port (\d+)\n/);
      if (match) {
        clearTimeout(timer);
        resolve({ child, port: Number(match[1]), log: () => out });
      }
    });
    child.on('exit', (code) => reject(new Error(`quilldrake-media exited with ${code}: ${err}`)));
  });
}

function stopProcess(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => { child.kill('SIGKILL'); }, 10_000);
    child.once('exit', (code) => { clearTimeout(timer); resolve(code); });
    child.kill('SIGTERM');
  });
}

test('Chromium plays mp4 and webm through the media server and seeks to the middle', { skip, timeout: 240_000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), 'quill-player-'));
  const profile = mkdtempSync(join(tmpdir(), 'quill-chromium-'));
  const token = Array.from({ length: 32 }, () => ALPHABET[randomInt(ALPHABET.length)]).join('');
  const videos = [
    { path: join(work, 'clip one.mp4'), codec: ['-c:v', 'libx264', '-preset', 'ultrafast'] },
    { path: join(work, 'clip two.webm'), codec: ['-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8'] },
  ];
  for (const video of videos) makeVideo(video.path, video.codec);

  const page_server = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end('<!DOCTYPE html><html><body><video id="player" muted preload="auto"></video></body></html>');
  });
  await new Promise((resolve) => page_server.listen(0, '127.0.0.1', resolve));
  const media = await startMediaServer(token);
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      timeout: 60_000,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    const page = context.pages()[0] ?? await context.newPage();
    page.setDefaultTimeout(60_000);
    await page.goto(`http://127.0.0.1:${page_server.address().port}/`);

    for (const video of videos) {
      // The path as the player sends it: a slash, then the encoded absolute path.
      const url = `http://127.0.0.1:${media.port}/${encodeURIComponent(video.path)}?access_token=${token}`;
      const state = await page.evaluate(async (src) => {
        const player = document.getElementById('player');
        const event = (name) => new Promise((resolve, reject) => {
          player.addEventListener(name, resolve, { once: true });
          player.addEventListener('error', () => reject(new Error(`media error ${player.error?.code}`)), { once: true });
        });
        const loaded = event('loadedmetadata');
        player.src = src;
        await loaded;
        const middle = player.duration / 2;
        const seeked = event('seeked');
        player.currentTime = middle;
        await seeked;
        const deadline = Date.now() + 30_000;
        while (player.readyState < 4 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        return { duration: player.duration, time: player.currentTime, readyState: player.readyState };
      }, url);
      assert.ok(state.duration > 7 && state.duration < 9, `${video.path}: duration ${state.duration}`);
      assert.ok(Math.abs(state.time - state.duration / 2) < 0.5, `${video.path}: at ${state.time}`);
      assert.equal(state.readyState, 4, `${video.path}: readyState ${state.readyState}`);
    }
    assert.doesNotMatch(media.log(), /Blocked|blocked/, 'the player was never refused');
  } finally {
    if (context) await context.close();
    page_server.close();
    const code = await stopProcess(media.child);
    assert.equal(code, 0);
    rmSync(work, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
  }
});
