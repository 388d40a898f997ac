// quilldrake-clips end to end: the bundled tool on the demo recording gives the
// clips, files and clips.json that the application's own batch run (its App
// with auto start, auto export and close, over the same Node shell) gives; a
// broken video fails alone, is named in the summary, and a rerun skips what was
// finished. Needs the built quilldrake-job (QUILL_BIN_DIR, default build/release/bin).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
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

function runTool(args: string[], env: NodeJS.ProcessEnv = process.env): { status: number | null; stdout: string; stderr: string } {
  const result = spawnSync('node', [tool, '--bin', bin, ...args], { encoding: 'utf8', timeout: 240_000, env });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

/** The demo configuration with `change` applied to its triggers, as a file in `dir`. */
function configWith(dir: string, name: string, change: (trigger: Record<string, unknown>, index: number) => void): string {
  const parsed = JSON.parse(readFileSync(config, 'utf8')) as { triggers: Record<string, unknown>[] };
  parsed.triggers.forEach(change);
  const path = join(dir, name);
  writeFileSync(path, JSON.stringify(parsed, null, 2));
  return path;
}

/** Name, size and modification time of every file in `dir` (hidden ones too). */
function listing(dir: string): Record<string, [number, number]> {
  return Object.fromEntries(readdirSync(dir).sort().map((n) => [n, [statSync(dir + n).size, statSync(dir + n).mtimeMs]]));
}

function clipFiles(dir: string): string[] {
  return readdirSync(dir).filter((n) => n.endsWith('.mp4')).sort();
}

/** Pids of running processes whose command line contains `text`. */
function processesWith(text: string): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(text)) pids.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return pids;
}

async function until(condition: () => boolean, what: string, seconds = 120): Promise<void> {
  for (let waited = 0; waited < seconds * 1000; waited += 50) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`never happened within ${seconds} s: ${what}`);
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

describe('quilldrake-clips in a folder it shares', () => {
  it('makes a missing output folder; replaces and removes only the files it wrote; a configuration change replaces its clips', async () => {
    const out = join(work, 'own/missing/deeper') + '/';
    const first = runTool(['--config', config, '--no-combine', '--output', out, demo]);
    expect(first.stdout).toMatch(/^demo\.mp4: (\d+) clips, \1 written\n$/);
    expect(first.status).toBe(0);
    const names = clipFiles(out);
    expect(names.length).toBeGreaterThan(1);
    const written = listing(out);

    // The user puts a file of their own where one of our clips was.
    writeFileSync(out + names[0], 'mine');
    const longer = configWith(work, 'longer.json', (trigger) => (trigger.secondsBefore = 3.5));
    for (let run = 0; run < 2; run++) {
      const again = runTool(['--config', longer, '--no-combine', '--output', out, demo]);
      expect(again.status).toBe(1);
      expect(again.stdout).toContain(`Output file already exists at ${out}${names[0]}`);
      expect(readFileSync(out + names[0], 'utf8')).toBe('mine');
    }
    // The other clips are the new configuration's: one file per clips.json entry.
    const entries = JSON.parse(readFileSync(out + 'clips.json', 'utf8')) as { start: number; triggerTime: number }[];
    const now = clipFiles(out);
    expect(now).toHaveLength(entries.length);
    expect(now).toContain(names[0]);
    for (const name of now.slice(1)) if (written[name]) expect(listing(out)[name][1]).not.toBe(written[name][1]);
    expect(Math.min(...entries.map((e) => e.triggerTime - e.start))).toBeGreaterThanOrEqual(3.5 - 1e-9);
  });

  it('names the clips of two videos of one file name apart and keeps the first one\'s', () => {
    const out = folder('same-name');
    const a = join(folder('a'), 'match.mp4');
    const b = join(folder('b'), 'match.mp4');
    copyFileSync(demo, a);
    copyFileSync(demo, b);
    expect(runTool(['--config', config, '--no-combine', '--output', out, a]).status).toBe(0);
    const before = listing(out);
    const fromA = clipFiles(out);
    const second = runTool(['--config', config, '--no-combine', '--output', out, b]);
    expect(second.stdout).toMatch(/^match\.mp4: (\d+) clips, \1 written\n$/);
    expect(second.status).toBe(0);
    for (const name of fromA) expect(listing(out)[name]).toEqual(before[name]);
    const fromB = clipFiles(out).filter((n) => !fromA.includes(n));
    expect(fromB).toEqual(fromA.map((n) => n.replace(/^match-/, 'match (2)-')).sort());
    const entries = JSON.parse(readFileSync(out + 'clips.json', 'utf8')) as { inputPath: string }[];
    expect(entries.filter((e) => e.inputPath === a)).toHaveLength(fromA.length);
    expect(entries.filter((e) => e.inputPath === b)).toHaveLength(fromA.length);
  });

  it('checks the configuration and the file name before touching the folder', () => {
    const out = folder('checked');
    expect(runTool(['--config', config, '--output', out, demo]).status).toBe(0);
    const before = listing(out);
    const broken = configWith(work, 'broken-regex.json', (trigger, i) => {
      if (i === 0) trigger.parser = { type: 'regex', regex: 'elim(' };
    });
    const cases: [string[], RegExp][] = [
      [['--config', broken, '--output', out, demo], /The configuration cannot run: invalid job request: .*regex/],
      [['--config', config, '--mode', 'together', '--filename', '.mp4', '--output', out, demo], /--filename "\.mp4": Filename needs a name before the extension/],
    ];
    for (const [args, message] of cases) {
      const run = runTool(args);
      expect(run.status).toBe(1);
      expect(run.stdout + run.stderr).toMatch(message);
      expect(listing(out)).toEqual(before);
    }
  });

  it('never takes its own clips for videos when the output folder lies inside the input folder', () => {
    const input = folder('inside');
    copyFileSync(demo, input + 'demo.mp4');
    const out = input + 'clips/';
    expect(runTool(['--config', config, '--no-combine', '--output', out, input + 'demo.mp4']).status).toBe(0);
    const clips = clipFiles(out);
    const before = listing(out);
    const clipsJson = readFileSync(out + 'clips.json', 'utf8');
    const again = runTool(['--config', config, '--no-combine', '--output', out, input + 'demo.mp4', ...clips.map((n) => out + n)]);
    expect(again.status).toBe(0);
    expect(again.stdout.trim().split('\n')).toEqual([
      expect.stringMatching(/^demo\.mp4: skipped, \d+ clips already written$/),
      ...clips.map((n) => `${n}: skipped, a clip an earlier run wrote into this folder`),
    ]);
    for (const name of clips) expect(listing(out)[name]).toEqual(before[name]);
    expect(clipFiles(out)).toEqual(clips);
    expect(readFileSync(out + 'clips.json', 'utf8')).toBe(clipsJson);
  });

  it('fails a video that no longer reads after a good run, keeping its clips, and retries it next time', () => {
    const out = folder('broken-later');
    const video = join(folder('broken-later-videos'), 'match.mp4');
    copyFileSync(demo, video);
    expect(runTool(['--config', config, '--output', out, video]).status).toBe(0);
    const before = listing(out);
    const clipsJson = readFileSync(out + 'clips.json', 'utf8');
    writeFileSync(video, readFileSync(demo).subarray(0, 20_000));
    for (let run = 0; run < 2; run++) {
      const again = runTool(['--config', config, '--output', out, video]);
      expect(again.status).toBe(1);
      expect(again.stdout).toMatch(/^match\.mp4: FAILED: /);
      for (const name of clipFiles(out)) expect(listing(out)[name]).toEqual(before[name]);
      expect(clipFiles(out)).toEqual(clipFiles(out).filter((n) => before[n]));
      expect(readFileSync(out + 'clips.json', 'utf8')).toBe(clipsJson);
      expect(JSON.parse(readFileSync(out + '.quilldrake-clips.json', 'utf8')).videos[video].status).toBe('failed');
    }
  });

  it('resumes a "together" run: the same videos and settings are skipped, a changed configuration replaces the stitched file', () => {
    const out = folder('together');
    const args = ['--mode', 'together', '--output', out, demo];
    const first = runTool(['--config', config, ...args]);
    expect(first.status).toBe(0);
    const [stitched] = clipFiles(out);
    const before = listing(out);
    const again = runTool(['--config', config, ...args]);
    expect(again.stdout).toMatch(/^demo\.mp4: skipped, \d+ clips already written\n$/);
    expect(again.status).toBe(0);
    expect(listing(out)[stitched]).toEqual(before[stitched]);

    const longer = configWith(work, 'together-longer.json', (trigger) => (trigger.secondsBefore = 3.5));
    const changed = runTool(['--config', longer, ...args]);
    expect(changed.status).toBe(0);
    // One stitched file, a new one, of the new configuration's clips.
    const now = clipFiles(out);
    expect(now).toHaveLength(1);
    expect(listing(out)[now[0]]).not.toEqual(before[stitched]);
    expect(durations(out)[now[0]]).toBeGreaterThan(0);
    const entries = JSON.parse(readFileSync(out + 'clips.json', 'utf8')) as { start: number; triggerTime: number }[];
    expect(Math.min(...entries.map((e) => e.triggerTime - e.start))).toBeGreaterThanOrEqual(3.5 - 1e-9);
  });

  // Mounting a small file system needs root (as the test machines run).
  it.runIf(process.getuid?.() === 0)('on a full disk fails every clip it cannot write and leaves no partial or temporary file', () => {
    const disk = folder('full-disk');
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', disk]);
    try {
      // Room for clips.json and the run record, not for a clip.
      spawnSync('dd', ['if=/dev/zero', `of=${disk}filler`, 'bs=4k', 'count=200']);
      const tight = runTool(['--config', config, '--no-combine', '--output', disk, demo]);
      expect(tight.status).toBe(1);
      expect(tight.stdout).toMatch(/^demo\.mp4: FAILED: (\d+) clips, 0 written; .*No space left on device/);
      expect(readdirSync(disk).sort()).toEqual(['.quilldrake-clips.json', 'clips.json', 'filler']);

      // No room at all: the run record cannot be written either.
      spawnSync('dd', ['if=/dev/zero', `of=${disk}filler2`, 'bs=4k']);
      const full = runTool(['--config', config, '--no-combine', '--force', '--output', disk, demo]);
      expect(full.status).toBe(1);
      expect(full.stderr + full.stdout).toMatch(/ENOSPC|No space left/);
      expect(readdirSync(disk).sort()).toEqual(['.quilldrake-clips.json', 'clips.json', 'filler', 'filler2']);
    } finally {
      execFileSync('umount', [disk]);
    }
  });

  it('names the trigger whose results cannot be judged; a pattern that backtracks in other engines is judged in bounded time', () => {
    // A kill notice of 32 A's and "!": ((a+)+)+$ backtracks on what OCR reads for ever.
    const font = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
    const aaa = join(folder('judged-videos'), 'aaa.mp4');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=4', '-vf',
      `drawbox=x=iw*0.25:y=ih*0.15:w=iw*0.5:h=ih*0.13:color=black@0.9:t=fill,drawtext=fontfile=${font}:text='${'A'.repeat(32)}!':x=(w-text_w)/2:y=h*0.215-text_h/2:fontsize=28:fontcolor=white`,
      '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', aaa]);
    const cases: [string, string, string, RegExp, number][] = [
      // Valid for the backend (a possessive quantifier), not for the interface's patterns.
      ['possessive.json', 'elim|kil++', demo, /^demo\.mp4: FAILED: a result of the trigger "Kill notice" \(kill-notice\) could not be judged: /, 1],
      // Nested repetition runs on the linear-time engine: the run ends, finding nothing.
      ['backtracking.json', '((a+)+)+$', aaa, /^aaa\.mp4: 0 clips, 0 written$/m, 0],
    ];
    for (const [name, regex, video, message, status] of cases) {
      const configuration = configWith(work, name, (trigger, i) => {
        if (i === 0) trigger.parser = { type: 'regex', regex };
      });
      const run = runTool(['--config', configuration, '--output', folder('judged'), video]);
      expect(run.stdout).toMatch(message);
      expect(run.status).toBe(status);
    }
  });

  it('stops its job and ffmpeg on SIGTERM and removes its scratch folder; a killed run\'s folder goes with the next run', async () => {
    const tmp = folder('tmp');
    const video = join(folder('signalled'), 'signalled.mp4');
    copyFileSync(demo, video);
    const env = { ...process.env, TMPDIR: tmp };
    const scratch = () => readdirSync(tmp).filter((n) => n.startsWith('quilldrake-clips-'));
    const start = () => {
      const child = spawn('node', [tool, '--bin', bin, '--config', config, '--output', folder('signalled-out'), video], { env, stdio: 'ignore' });
      const exit = new Promise<number | null>((resolve) => child.once('exit', (code, signal) => resolve(code ?? (signal === 'SIGKILL' ? -9 : null))));
      return { child, exit };
    };
    try {
      const run = start();
      // Processing has begun: the decoder reads the video.
      await until(() => scratch().length === 1 && processesWith(video).some((pid) => pid !== run.child.pid), 'the run decoding its video');
      run.child.kill('SIGTERM');
      expect(await run.exit).toBe(143);
      expect(scratch()).toEqual([]);
      await until(() => processesWith(video).length === 0, 'the job and its decoder ending', 10);

      const killed = start();
      await until(() => scratch().length === 1, 'the run making its scratch folder');
      killed.child.kill('SIGKILL');
      expect(await killed.exit).toBe(-9);
      expect(scratch()).toHaveLength(1);
      const next = runTool(['--config', config, '--output', folder('signalled-out'), join(work, 'no-such-video.mp4')], env);
      expect(next.stdout).toMatch(/^no-such-video\.mp4: FAILED: /);
      expect(scratch()).toEqual([]);
    } finally {
      for (const pid of processesWith(video)) process.kill(pid, 'SIGKILL');
    }
  });
});

describe('quilldrake-clips gather', () => {
  it('gathers a part again after a rerun in it: unchanged clips stay, a new configuration\'s replace the old, exit 0', () => {
    const part = folder('parts/part-1');
    const out = folder('gathered');
    const video = join(folder('gather-videos'), 'match.mp4');
    copyFileSync(demo, video);
    const runs: [string, RegExp][] = [
      [config, /^match\.mp4: (\d+) clips, \1 written\n$/],
      [config, /^match\.mp4: skipped, \d+ clips already written\n$/],
      [configWith(work, 'gather-longer.json', (trigger) => (trigger.secondsBefore = 3.5)), /^match\.mp4: (\d+) clips, \1 written\n$/],
    ];
    let previous: Record<string, [number, number]> = {};
    for (const [i, [configuration, summary]] of runs.entries()) {
      const run = runTool(['--config', configuration, '--no-combine', '--output', part, video]);
      expect(run.stdout).toMatch(summary);
      expect(run.status).toBe(0);
      const gathered = spawnSync('node', [tool, 'gather', out, part, '--input', video], { encoding: 'utf8' });
      expect(gathered.stdout).not.toMatch(/FAILED/);
      expect(gathered.status).toBe(0);
      // The output holds the part's clips and entries, once each.
      expect(clipFiles(out)).toEqual(clipFiles(part));
      const entries = JSON.parse(readFileSync(out + 'clips.json', 'utf8')) as { inputPath: string }[];
      expect(entries).toEqual(JSON.parse(readFileSync(part + 'clips.json', 'utf8')));
      const now = listing(out);
      if (i === 1) for (const name of clipFiles(out)) expect(now[name]).toEqual(previous[name]);
      if (i === 2) for (const name of clipFiles(out)) if (previous[name]) expect(now[name]).not.toEqual(previous[name]);
      previous = now;
    }
  });
});

describe('quilldrake-clips gather of same-named videos and their timelines', () => {
  const timelines = ['--timeline', 'edl', '--timeline', 'fcpxml', '--timeline', 'mlt', '--timeline', 'chapters'];
  const gatherInto = (out: string, parts: string[], inputs: string[] = []) =>
    spawnSync('node', [tool, 'gather', out, ...parts, ...inputs.flatMap((v) => ['--input', v])], { encoding: 'utf8' });
  const named = (dir: string, pattern: RegExp) => readdirSync(dir).filter((n) => pattern.test(n)).sort();

  it('names files as a one-machine run does ("match (2)-…"), EDLs per video, the run-wide timelines per video with a note; a regather exits 0', () => {
    const videos = ['a', 'b'].map((d) => join(folder(`same-name/${d}`), 'match.mp4'));
    for (const video of videos) copyFileSync(demo, video);
    const one = folder('same-name/one');
    expect(runTool(['--config', config, ...timelines, '--output', one, ...videos]).status).toBe(0);
    // The one-machine run itself: an EDL per video, named as its clips.
    expect(named(one, /\.edl$/)).toEqual(['timeline-match (2).mp4.edl', 'timeline-match.mp4.edl']);
    const parts = videos.map((video, i) => {
      const part = folder(`same-name/part-${i}`);
      expect(runTool(['--config', config, ...timelines, '--output', part, video]).status).toBe(0);
      return part;
    });
    const out = folder('same-name/gathered');
    for (const round of [1, 2]) {
      const run = gatherInto(out, parts);
      expect(run.stdout, `gather ${round}`).not.toMatch(/FAILED|exists/);
      expect(run.status, `gather ${round}`).toBe(0);
      expect(run.stdout).toMatch(/^note: timeline\.fcpxml of .* written as timeline-match \(2\)\.mp4\.fcpxml for .*\/b\/match\.mp4$/m);
      expect(clipFiles(out)).toEqual(clipFiles(one));
      expect(clipFiles(out).some((n) => n.startsWith('match (2)-'))).toBe(true);
      expect(JSON.parse(readFileSync(out + 'clips.json', 'utf8'))).toEqual(JSON.parse(readFileSync(one + 'clips.json', 'utf8')));
      for (const name of named(one, /\.edl$/)) expect(readFileSync(out + name, 'utf8'), name).toBe(readFileSync(one + name, 'utf8'));
      expect(named(out, /^(timeline-.*\.(fcpxml|mlt)|chapters-.*\.txt)$/)).toEqual([
        'chapters-match (2).mp4.txt', 'chapters-match.mp4.txt',
        'timeline-match (2).mp4.fcpxml', 'timeline-match (2).mp4.mlt', 'timeline-match.mp4.fcpxml', 'timeline-match.mp4.mlt',
      ]);
      expect(readFileSync(out + 'timeline-match (2).mp4.mlt', 'utf8')).toBe(readFileSync(parts[1] + 'timeline.mlt', 'utf8'));
      expect(named(out, /^(timeline\.(fcpxml|mlt)|chapters\.txt)$/)).toEqual([]);
    }

    // A part clipped from a copy of the video (GNU Parallel's -t): its timelines name the original.
    const original = '/vods/night & day/match.mp4';
    const copied = folder('same-name/copied');
    const run = gatherInto(copied, [parts[0]], [original]);
    expect(run.status).toBe(0);
    const text = (name: string) => readFileSync(copied + name, 'utf8');
    expect(text('timeline-match.mp4.edl')).toContain(`* SOURCE FILE: ${original}\r\n`);
    expect(text('timeline-match.mp4.fcpxml')).toContain('src="file:///vods/night%20%26%20day/match.mp4"');
    expect(text('timeline-match.mp4.mlt')).toContain('<property name="resource">/vods/night &amp; day/match.mp4</property>');
    for (const name of ['timeline-match.mp4.edl', 'timeline-match.mp4.fcpxml', 'timeline-match.mp4.mlt']) expect(text(name)).not.toContain(videos[0]);
  });
});

describe('quilldrake-clips gather of timeline.csv', () => {
  const header = 'input,trigger,start,end,triggerTime';
  /** A part as a one-video run on another machine leaves it: rows naming the host's copy. */
  function part(name: string, rows: string[]): string {
    const dir = folder(`timeline-parts/${name}`);
    writeFileSync(dir + 'clips.json', '[]');
    writeFileSync(dir + 'timeline.csv', [header, ...rows].join('\r\n') + '\r\n');
    return dir;
  }
  const gatherInto = (out: string, parts: string[], inputs: string[]) =>
    spawnSync('node', [tool, 'gather', out, ...parts, ...inputs.flatMap((v) => ['--input', v])], { encoding: 'utf8' });

  it('joins the parts\' rows under the original paths; a regathered part replaces its rows; a timeline.csv of the user\'s is left alone', () => {
    const out = folder('timeline-gathered');
    const a = '/vods/night, one/a.mp4';
    const b = '/vods/b.mp4';
    const first = part('a', ['./a.mp4,kill-notice,0.5,29,3']);
    const second = part('b', ['/tmp/host/b.mp4,score,1,8,4', '/tmp/host/b.mp4,kill-notice,10,20,12']);
    let run = gatherInto(out, [first, second], [a, b]);
    expect(run.stdout + run.stderr).not.toMatch(/FAILED|exists/);
    expect(run.status).toBe(0);
    const joined = [header, '"/vods/night, one/a.mp4",kill-notice,0.5,29,3', '/vods/b.mp4,score,1,8,4', '/vods/b.mp4,kill-notice,10,20,12'];
    expect(readFileSync(out + 'timeline.csv', 'utf8')).toBe(joined.join('\r\n') + '\r\n');

    // A rerun of a (another configuration) gathered again: its row replaced, b's kept.
    const again = part('a', ['./a.mp4,kill-notice,0,30,3']);
    run = gatherInto(out, [again], [a]);
    expect(run.status).toBe(0);
    expect(readFileSync(out + 'timeline.csv', 'utf8')).toBe([header, joined[2], joined[3], '"/vods/night, one/a.mp4",kill-notice,0,30,3'].join('\r\n') + '\r\n');

    const users = folder('timeline-users');
    writeFileSync(users + 'timeline.csv', 'mine\n');
    run = gatherInto(users, [first], [a]);
    expect(run.status).not.toBe(0);
    expect(readFileSync(users + 'timeline.csv', 'utf8')).toBe('mine\n');
  });
});

describe('quilldrake-clips rerun in a copied folder', () => {
  it('replaces the copies it finds there and never touches the folder it was copied from', () => {
    const original = folder('copied-from');
    const video = join(folder('copied-videos'), 'match.mp4');
    copyFileSync(demo, video);
    expect(runTool(['--config', config, '--no-combine', '--output', original, video]).status).toBe(0);
    const before = listing(original);
    const copy = join(work, 'copied-to') + '/';
    execFileSync('cp', ['-a', original, copy.slice(0, -1)]);
    const longer = configWith(work, 'copied-longer.json', (trigger) => (trigger.secondsBefore = 3.5));
    const rerun = runTool(['--config', longer, '--no-combine', '--output', copy, video]);
    expect(rerun.stdout).toMatch(/^match\.mp4: (\d+) clips, \1 written\n$/);
    expect(rerun.status).toBe(0);
    expect(listing(original)).toEqual(before);
    // The copies of the first run's clips were the run's own: replaced or removed, none left beside the new ones.
    expect(clipFiles(copy)).toHaveLength(Number(/(\d+) written/.exec(rerun.stdout)![1]));
  });
});
