// quilldrake-clips end to end: the bundled tool on the demo recording gives the
// clips, files and clips.json that the application's own batch run (its App
// with auto start, auto export and close, over the same Node shell) gives; a
// broken video fails alone, is named in the summary, and a rerun skips what was
// finished. Needs the built quilldrake-job (QUILL_BIN_DIR, default build/release/bin).
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App } from '../../ui/src/app/app';
import { ExportStore } from '../../ui/src/export/exportStore';
import { FakeVideo } from '../../ui/src/testing/fakeVideo';
import { createNodeShell } from '../../ui/src/shell/node';

const root = resolve(__dirname, '../..');
const bin = resolve(process.env.QUILL_BIN_DIR ?? join(root, 'build/release/bin'));
const config = join(root, 'default-configs/demo-arena.json');
let work: string;
let tool: string;
let demo: string;

function folder(name: string): string {
  const dir = join(work, name) + '/';
  mkdirSync(dir, { recursive: true });
  return dir;
}

function runTool(args: string[]): { status: number | null; stdout: string; stderr: string } {
  const result = spawnSync('node', [tool, '--bin', bin, ...args], { encoding: 'utf8', timeout: 240_000 });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

function durations(dir: string): Record<string, number> {
  const out: Record<string, number> = {};
  for (const name of readdirSync(dir).filter((n) => n.endsWith('.mp4')).sort()) {
    out[name] = Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', dir + name], { encoding: 'utf8' }).trim());
  }
  return out;
}

beforeAll(async () => {
  if (!existsSync(join(bin, 'quilldrake-job'))) throw new Error(`quilldrake-job is not built in ${bin} (set QUILL_BIN_DIR)`);
  work = mkdtempSync(join(tmpdir(), 'quill-clips-test-'));
  const dist = folder('dist');
  await build({ configFile: join(__dirname, 'vite.config.ts'), logLevel: 'error', build: { outDir: dist } });
  tool = join(dist, 'quilldrake-clips.mjs');
  demo = join(folder('videos'), 'demo.mp4');
  execFileSync(join(root, 'demo/make-video'), [demo], { timeout: 120_000 });
  if (!existsSync(join(bin, 'ffprobe'))) throw new Error(`ffprobe is missing beside quilldrake-job in ${bin}`);
});

afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

/** The application's batch run of `videos` into `output`, through its App over a Node shell. */
async function applicationBatch(videos: string[], output: string): Promise<App> {
  const data = folder('app-data');
  mkdirSync(join(data, 'Quilldrake/configs'), { recursive: true });
  copyFileSync(config, join(data, 'Quilldrake/configs/demo-arena.json'));
  let closed!: () => void;
  const done = new Promise<void>((r) => (closed = r));
  const shell = createNodeShell({
    executableDir: bin,
    resourceDir: folder('no-shipped'),
    dataDir: data,
    cacheDir: folder('app-cache'),
    storePath: join(work, 'app-store.json'),
    onWindow: (request) => request === 'close' && closed(),
    cliMatches: {
      input: { value: videos, occurrences: 1 },
      output: { value: output, occurrences: 1 },
      config: { value: 'demo-arena', occurrences: 1 },
      'auto-start': { occurrences: 1 },
      'auto-export': { occurrences: 1 },
      'close-when-finished': { occurrences: 1 },
    },
  });
  const app = new App(shell, { exporter: (s, clips, inputs) => new ExportStore(s, () => clips.clips, { inputs: () => inputs.list.map((i) => i.path), idleDelayMs: 0 }) });
  // The window's <video> element: loads each selected input with the size and length ffprobe reads.
  const video = new FakeVideo();
  let src = '';
  Object.defineProperty(video, 'src', {
    get: () => src,
    set: (url: string) => {
      src = url;
      if (!url) return;
      const path = new URL(url).pathname.split('/').map((s) => decodeURIComponent(decodeURIComponent(s))).join('/');
      const [w, h, d] = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height:format=duration', '-of', 'csv=p=0:s=,', path], { encoding: 'utf8' })
        .trim()
        .split(/[,\n]/)
        .map(Number);
      setTimeout(() => video.load({ duration: d, videoWidth: w, videoHeight: h }));
    },
  });
  app.player.attach(video);
  await app.start();
  await Promise.race([done, new Promise((_, reject) => setTimeout(() => reject(new Error('the batch run did not close within 2 minutes')), 120_000))]);
  return app;
}

describe('quilldrake-clips', () => {
  it('writes the clips and clips.json of the application batch run', async () => {
    const appOut = folder('app-out');
    const app = await applicationBatch([demo], appOut);
    await app.clips.writeClipsJson(appOut);
    const toolOut = folder('tool-out');
    const run = runTool(['--config', config, '--output', toolOut, demo]);
    expect(run.stderr).toBe('');
    expect(run.status).toBe(0);
    expect(run.stdout).toMatch(/^demo\.mp4: \d+ clips?, \d+ written\n$/);
    expect(JSON.parse(readFileSync(toolOut + 'clips.json', 'utf8'))).toEqual(JSON.parse(readFileSync(appOut + 'clips.json', 'utf8')));
    const expected = durations(appOut);
    expect(Object.keys(expected).length).toBeGreaterThan(0);
    const got = durations(toolOut);
    expect(Object.keys(got)).toEqual(Object.keys(expected));
    for (const name of Object.keys(expected)) expect(Math.abs(got[name] - expected[name])).toBeLessThan(0.001);
  });

  it('fails a broken video alone, names it, and a rerun skips the finished one', async () => {
    const out = folder('resume-out');
    const broken = join(folder('videos'), 'broken.mp4');
    writeFileSync(broken, readFileSync(demo).subarray(0, 20_000));
    const first = runTool(['--config', config, '--no-combine', '--output', out, demo, broken]);
    expect(first.status).toBe(1);
    const lines = first.stdout.trim().split('\n');
    expect(lines[0]).toMatch(/^demo\.mp4: \d+ clips, \d+ written$/);
    expect(lines[1]).toMatch(/^broken\.mp4: FAILED: /);
    const written = readdirSync(out).filter((n) => n.endsWith('.mp4'));
    const times = written.map((n) => statSync(out + n).mtimeMs);
    const clipsJson = readFileSync(out + 'clips.json', 'utf8');

    const again = runTool(['--config', config, '--no-combine', '--output', out, demo, broken]);
    expect(again.status).toBe(1);
    expect(again.stdout.split('\n')[0]).toMatch(/^demo\.mp4: skipped, \d+ clips already written$/);
    expect(again.stdout.split('\n')[1]).toMatch(/^broken\.mp4: FAILED: /);
    expect(written.map((n) => statSync(out + n).mtimeMs)).toEqual(times);
    expect(readFileSync(out + 'clips.json', 'utf8')).toBe(clipsJson);
  });
});
