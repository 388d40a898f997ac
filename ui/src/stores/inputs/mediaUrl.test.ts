// The player's URLs against the real media server: file names with spaces,
// "#", "?" and "%" reach the right file.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { mediaUrl } from './inputsStore';

const ROOT = fileURLToPath(new URL('../../..', import.meta.url));
const MEDIA = join(process.env.QUILL_BIN_DIR ?? join(ROOT, 'build/release/bin'), 'quilldrake-media');
const have = existsSync(MEDIA);
const TOKEN = 'abcdefghijABCDEFGHIJ0123456789xy';

describe.skipIf(!have)(have ? 'player URLs on the real media server' : `player URLs (skipped: ${MEDIA} is not built)`, () => {
  let server: ChildProcess;
  let port = 0;
  let folder = '';
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'quill media '));
    server = spawn(MEDIA, [], { env: { ...process.env, QUILLDRAKE_MEDIA_TOKEN: TOKEN }, stdio: ['ignore', 'pipe', 'pipe'] });
    port = await new Promise<number>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('quilldrake-media did not start')), 20_000);
      server.stdout!.on('data', (chunk: Buffer) => {
        const match = /port (\d+)/.exec(chunk.toString());
        if (match) {
          clearTimeout(timer);
          resolve(Number(match[1]));
        }
      });
    });
  }, 30_000);
  afterAll(() => {
    server?.kill('SIGTERM');
    rmSync(folder, { recursive: true, force: true });
  });

  it.each(['plain.mp4', 'my clip #1?.mp4', '100% done.mkv', 'ünïcode café.webm'])('%s', async (name) => {
    const path = join(folder, name);
    writeFileSync(path, `contents of ${name}`);
    let response: Response | null = null;
    for (let attempt = 0; attempt < 50 && !response; attempt++) {
      response = await fetch(mediaUrl({ port, accessToken: TOKEN }, path), { headers: { Range: 'bytes=0-' } }).catch(async () => {
        await new Promise((r) => setTimeout(r, 100));
        return null;
      });
    }
    expect(response!.status).toBe(206);
    expect(await response!.text()).toBe(`contents of ${name}`);
  });
});
