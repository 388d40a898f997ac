// quilldrake-clips --watch end to end: the bundled tool follows a folder that
// real ffmpeg recordings are written into (in real time, as a screen recorder
// writes), with the real quilldrake-job (QUILL_BIN_DIR, default
// build/release/bin). Each test's videos are a few seconds long.
import { execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { build } from 'vite';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

const root = resolve(__dirname, '../..');
const bin = resolve(process.env.QUILL_BIN_DIR ?? join(root, 'build/release/bin'));
const font = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
let work: string;
let tool: string;
/** The demo configuration with its kill notice trigger only. */
let config: string;
/** Short finished recordings: one kill notice at 1 s (3 s long), at 3 s (6 s long). */
let shortA: string;
let shortB: string;
const children: ChildProcess[] = [];

function folder(name: string): string {
  const dir = join(work, name) + '/';
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** testsrc2 at 1280x720 with a kill notice ("ENEMY ELIMINATED") shown for 1.8 s from `noticeAt`. */
function recordingArgs(out: string, seconds: number, noticeAt: number, realTime: boolean): string[] {
  const shown = `enable='between(t,${noticeAt},${noticeAt + 1.8})'`;
  const filters =
    `drawbox=x=iw*0.25:y=ih*0.15:w=iw*0.5:h=ih*0.13:color=black@0.9:t=fill:${shown},` +
    `drawtext=fontfile=${font}:text='ENEMY ELIMINATED':x=(w-text_w)/2:y=h*0.215-text_h/2:fontsize=44:fontcolor=white:${shown}`;
  return ['-hide_banner', '-loglevel', 'error', '-y', ...(realTime ? ['-re'] : []), '-f', 'lavfi', '-i', `testsrc2=size=1280x720:rate=30:duration=${seconds}`,
    '-vf', filters, '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', out];
}

/** ffmpeg writing `out` in real time, as a recorder does; `exitedAt` once it has closed the file. */
function record(out: string, seconds: number, noticeAt: number): { exit: Promise<number | null>; exitedAt: () => number } {
  const child = spawn('ffmpeg', recordingArgs(out, seconds, noticeAt, true), { stdio: ['ignore', 'ignore', 'inherit'] });
  children.push(child);
  let at = Infinity;
  const exit = new Promise<number | null>((resolve) =>
    child.once('exit', (code) => {
      at = performance.now();
      resolve(code);
    }),
  );
  return { exit, exitedAt: () => at };
}

interface Line {
  text: string;
  at: number;
}

/** A running `quilldrake-clips --watch`; its standard output as timed lines. */
function startWatch(watched: string, output: string, env: NodeJS.ProcessEnv = process.env, options: string[] = []) {
  const child = spawn('node', [tool, '--bin', bin, '--config', config, '--watch', watched, '--output', output, ...options], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  const lines: Line[] = [];
  let stderr = '';
  createInterface({ input: child.stdout! }).on('line', (text) => lines.push({ text, at: performance.now() }));
  child.stderr!.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
  const exit = new Promise<number | null>((resolve) => child.once('exit', (code, signal) => resolve(code ?? (signal ? -1 : null))));
  const find = (pattern: RegExp) => lines.find((line) => pattern.test(line.text));
  return {
    child,
    lines,
    exit,
    stderr: () => stderr,
    find,
    /** Waits for a line matching `pattern` and returns it. */
    async line(pattern: RegExp, seconds = 60): Promise<Line> {
      await until(() => find(pattern) !== undefined || child.exitCode !== null, () => `a line ${pattern} from the watch (it printed:\n${lines.map((l) => l.text).join('\n')}\n${stderr})`, seconds);
      const found = find(pattern);
      if (!found) throw new Error(`the watch ended (${child.exitCode}) without printing ${pattern}:\n${lines.map((l) => l.text).join('\n')}\n${stderr}`);
      return found;
    },
  };
}

async function until(condition: () => boolean, what: string | (() => string), seconds = 60): Promise<void> {
  for (let waited = 0; waited < seconds * 1000; waited += 50) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`never happened within ${seconds} s: ${typeof what === 'string' ? what : what()}`);
}

function clipsJson(output: string): { inputPath: string; start: number; end: number }[] {
  return existsSync(output + 'clips.json') ? JSON.parse(readFileSync(output + 'clips.json', 'utf8')) : [];
}

function recorded(output: string): Record<string, { status: string; outputs: string[] }> {
  return JSON.parse(readFileSync(output + '.quilldrake-clips.json', 'utf8')).videos;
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

function duration(path: string): number {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path], { encoding: 'utf8' }).trim());
}

beforeAll(async () => {
  if (!existsSync(join(bin, 'quilldrake-job'))) throw new Error(`quilldrake-job is not built in ${bin} (set QUILL_BIN_DIR)`);
  work = mkdtempSync(join(tmpdir(), 'quill-watch-test-'));
  const dist = folder('dist');
  await build({ configFile: join(__dirname, 'vite.config.ts'), logLevel: 'error', build: { outDir: dist } });
  tool = join(dist, 'quilldrake-clips.mjs');
  const demo = JSON.parse(readFileSync(join(root, 'default-configs/demo-arena.json'), 'utf8')) as { triggers: { id: string }[] };
  demo.triggers = demo.triggers.filter((t) => t.id === 'kill-notice');
  config = join(work, 'kill-notice.json');
  writeFileSync(config, JSON.stringify(demo, null, 2));
  shortA = join(folder('fixtures'), 'a.mp4');
  shortB = join(folder('fixtures'), 'b.mp4');
  execFileSync('ffmpeg', recordingArgs(shortA, 3, 1, false));
  execFileSync('ffmpeg', recordingArgs(shortB, 6, 3, false));
});

afterEach(() => {
  for (const child of children.splice(0)) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
});

afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('quilldrake-clips --watch', () => {
  it('processes recordings written in real time (mp4, mkv) once the recorder has closed them, never before; its own output folder and other folders inside are not read', async () => {
    const watched = folder('live');
    const output = watched + 'clips/';
    // A folder named like a video, with a video in it: neither is an input.
    mkdirSync(watched + 'nested.mp4');
    copyFileSync(shortA, watched + 'nested.mp4/inside.mp4');
    const watch = startWatch(watched, output);
    await watch.line(/^no videos in .* yet$/);

    const recordings = { 'match-1.mp4': record(watched + 'match-1.mp4', 4, 1), 'match-2.mkv': record(watched + 'match-2.mkv', 4, 1) };
    for (const [name, recording] of Object.entries(recordings)) {
      await watch.line(new RegExp(`^waiting for ${name} to be complete$`));
      expect(await recording.exit).toBe(0);
    }
    for (const [name, recording] of Object.entries(recordings)) {
      const started = await watch.line(new RegExp(`^processing ${name}$`));
      expect(started.at, `${name} processed before its recorder closed it`).toBeGreaterThan(recording.exitedAt());
      await watch.line(new RegExp(`^${name.replace('.', '\\.')}: 1 clip, 1 written$`));
    }
    await watch.line(/^watching .* for new videos$/);

    // clips.json and the clip files, as a run over each video writes them.
    const entries = clipsJson(output);
    expect(entries.map((e) => e.inputPath).sort()).toEqual([watched + 'match-1.mp4', watched + 'match-2.mkv']);
    for (const entry of entries) expect(entry.start).toBeLessThan(1.5);
    const files = readdirSync(output).filter((n) => !n.endsWith('.json'));
    expect(files).toHaveLength(2);
    for (const file of files) expect(duration(output + file)).toBeGreaterThan(1);
    // Nothing under the watched folder but its own two videos was taken.
    expect(Object.keys(recorded(output)).sort()).toEqual([watched + 'match-1.mp4', watched + 'match-2.mkv']);
    expect(watch.lines.filter((l) => /inside|nested|clips\.json|kill-notice/.test(l.text))).toEqual([]);

    watch.child.kill('SIGINT');
    expect(await watch.exit).toBe(130);
  });

  it('on a restart skips the videos it finished and takes the new ones; a video replaced while watched is processed again', async () => {
    const watched = folder('restart');
    const output = folder('restart-clips');
    copyFileSync(shortA, watched + 'one.mp4');
    const first = startWatch(watched, output);
    await first.line(/^one\.mp4: 1 clip, 1 written$/);
    first.child.kill('SIGINT');
    expect(await first.exit).toBe(130);
    const [oneClip] = recorded(output)[watched + 'one.mp4'].outputs;
    const written = statSync(oneClip).mtimeMs;

    copyFileSync(shortA, watched + 'two.mp4');
    const second = startWatch(watched, output);
    await second.line(/^2 videos already in .*: processing those not done before$/);
    await second.line(/^1 video done by an earlier run: one\.mp4$/);
    await second.line(/^two\.mp4: 1 clip, 1 written$/);
    expect(second.find(/^processing one\.mp4$/)).toBeUndefined();
    expect(statSync(oneClip).mtimeMs).toBe(written);

    // Replaced in place (as a copy over it writes it): its clips are those of the new content.
    await second.line(/^watching .* for new videos$/);
    copyFileSync(shortB, watched + 'one.mp4');
    await second.line(/^processing one\.mp4$/);
    await until(() => second.find(/^one\.mp4: 1 clip, 1 written$/) !== undefined, () => `one.mp4 written again (the watch printed:\n${second.lines.map((l) => l.text).join('\n')})`);
    const [entry] = clipsJson(output).filter((e) => e.inputPath === watched + 'one.mp4');
    expect(entry.start).toBeGreaterThan(0); // the notice at 3 s, not at 1 s (a clip from 0)
    expect(duration(oneClip)).toBeGreaterThan(0);
    expect(statSync(oneClip).mtimeMs).not.toBe(written);
    expect(clipsJson(output).filter((e) => e.inputPath === watched + 'two.mp4')).toHaveLength(1);
    second.child.kill('SIGTERM');
    expect(await second.exit).toBe(143);
  });

  it('keeps the editor timelines of all its videos: timeline.csv joined, the run-wide ones per video; restarts and reruns that skip every video leave them', async () => {
    const watched = folder('timelines');
    const output = watched + 'clips/';
    copyFileSync(shortA, watched + 'v1.mp4');
    copyFileSync(shortB, watched + 'v2.mp4');
    const timelines = ['--timeline', 'csv', '--timeline', 'fcpxml', '--timeline', 'chapters'];
    const first = startWatch(watched, output, process.env, timelines);
    await first.line(/^v1\.mp4: 1 clip, 1 written$/);
    await first.line(/^v2\.mp4: 1 clip, 1 written$/);
    first.child.kill('SIGINT');
    expect(await first.exit).toBe(130);
    const csv = readFileSync(output + 'timeline.csv', 'utf8');
    expect(csv.split('\r\n').filter((row) => row !== '').map((row) => row.split(',')[0])).toEqual(['input', watched + 'v1.mp4', watched + 'v2.mp4']);
    const perVideo = ['chapters-v1.mp4.txt', 'chapters-v2.mp4.txt', 'timeline-v1.mp4.fcpxml', 'timeline-v2.mp4.fcpxml'];
    expect(readdirSync(output).filter((n) => /^(timeline|chapters)/.test(n) && !n.endsWith('.csv')).sort()).toEqual(perVideo);
    expect(readFileSync(output + 'timeline-v2.mp4.fcpxml', 'utf8')).toContain('v2.mp4');
    expect(readFileSync(output + 'timeline-v2.mp4.fcpxml', 'utf8')).not.toContain('v1.mp4');
    const files = Object.fromEntries(perVideo.map((n) => [n, statSync(output + n).mtimeMs]));

    const again = startWatch(watched, output, process.env, timelines);
    await again.line(/^2 videos done by an earlier run: v1\.mp4, v2\.mp4$/);
    again.child.kill('SIGINT');
    expect(await again.exit).toBe(130);
    expect(again.find(/FAILED/)).toBeUndefined();
    // A plain rerun over the same videos, all finished: nothing to describe anew.
    const rerun = spawnSync('node', [tool, '--bin', bin, '--config', config, '--output', output, ...timelines, watched + 'v1.mp4', watched + 'v2.mp4'], { encoding: 'utf8' });
    expect(rerun.stdout).not.toMatch(/FAILED/);
    expect(rerun.status).toBe(0);
    expect(readFileSync(output + 'timeline.csv', 'utf8')).toBe(csv);
    expect(Object.fromEntries(perVideo.map((n) => [n, statSync(output + n).mtimeMs]))).toEqual(files);
  });

  it('never takes a file that a process holds open for writing; takes it once closed', async () => {
    const watched = folder('held');
    const output = watched + 'clips/';
    const watch = startWatch(watched, output);
    await watch.line(/^no videos in .* yet$/);
    // The video written whole through a descriptor that a process then keeps
    // open (sleep); the read-only one written first, then opened to read.
    const hold = (name: string, script: string) => {
      const child = spawn('sh', ['-c', `${script}; exec sleep 120`, 'sh', shortA, watched + name], { stdio: 'ignore' });
      children.push(child);
      return child;
    };
    const holders = [
      ['appending.mp4', 'exec 3>>"$2"; cat "$1" >&3'],
      ['read-write.mp4', 'exec 3<>"$2"; cat "$1" >&3'],
    ].map(([name, script]) => ({ name, child: hold(name, script) }));
    const reader = hold('read-only.mp4', 'cat "$1" > "$2"; exec 3<"$2"');

    await watch.line(/^read-only\.mp4: 1 clip, 1 written$/);
    for (const { name, child } of holders) await watch.line(new RegExp(`^${name.replace('.', '\\.')} is open for writing by sleep \\(pid ${child.pid}\\): waiting for it to be closed$`));
    for (const { name } of holders) expect(watch.find(new RegExp(`^processing ${name.replace('.', '\\.')}`))).toBeUndefined();

    for (const { child } of holders) child.kill('SIGKILL');
    for (const { name } of holders) await watch.line(new RegExp(`^${name.replace('.', '\\.')}: 1 clip, 1 written$`));
    reader.kill('SIGKILL');
    watch.child.kill('SIGINT');
    expect(await watch.exit).toBe(130);
  });

  it('refuses to start with a clear error before anything is written', async () => {
    const watched = folder('refused');
    writeFileSync(watched + 'not-a-folder.mp4', '');
    const cases: [string[], RegExp, number][] = [
      [['--watch', watched, '--output', watched], /The output folder .* is the watched folder: its clips would be taken for new recordings/, 1],
      [['--watch', watched + 'missing', '--output', watched + 'clips'], /The watched folder .*missing does not exist/, 1],
      [['--watch', watched + 'not-a-folder.mp4', '--output', watched + 'clips'], /The watched folder .*not-a-folder\.mp4 is not a folder/, 1],
      // (the later --config wins)
      [['--config', 'no-such-config', '--watch', watched, '--output', watched + 'clips'], /No configuration with the id "no-such-config"/, 1],
      [['--watch', watched, '--output', watched + 'clips', shortA], /--watch takes no VIDEO/, 2],
      [['--watch', watched, '--output', watched + 'clips', '--mode', 'together', '--filename', 'all.mp4'], /--filename cannot be used with --watch/, 2],
      [['--watch', watched, '--output', watched + 'clips', '--reel', '3'], /--reel cannot be used with --watch/, 2],
    ];
    for (const [args, message, status] of cases) {
      const child = spawn('node', [tool, '--bin', bin, '--config', config, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
      let stderr = '';
      child.stderr.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
      const code = await new Promise((resolve) => child.once('exit', resolve));
      expect({ args, stderr, code }).toMatchObject({ stderr: expect.stringMatching(message), code: status });
    }
    expect(readdirSync(watched)).toEqual(['not-a-folder.mp4']);
  });

  it('ends with an error naming the folder when the watched folder is removed', async () => {
    const watched = folder('removed');
    const watch = startWatch(watched, folder('removed-clips'));
    await watch.line(/^no videos in .* yet$/);
    rmSync(watched, { recursive: true });
    expect(await watch.exit).toBe(1);
    expect(watch.stderr()).toContain(`The watched folder ${watched} is gone`);
  });

  it('stops on Ctrl-C: the running job and its ffmpeg end, the scratch folder goes, and the next start processes the stopped video', async () => {
    const tmp = folder('stop-tmp');
    const watched = folder('stop');
    const output = watched + 'clips/';
    const video = watched + 'long.mp4';
    execFileSync('ffmpeg', recordingArgs(video, 30, 1, false));
    const env = { ...process.env, TMPDIR: tmp };
    const watch = startWatch(watched, output, env);
    await watch.line(/^processing long\.mp4$/);
    await until(() => processesWith(video).length > 0, 'the job decoding long.mp4');
    watch.child.kill('SIGINT');
    expect(await watch.exit).toBe(130);
    expect(watch.find(/^long\.mp4: FAILED: stopped/)).toBeDefined();
    expect(readdirSync(tmp)).toEqual([]);
    await until(() => processesWith(video).length === 0, 'the job and its decoder ending', 10);

    const again = startWatch(watched, output, env);
    await again.line(/^processing long\.mp4$/);
    await again.line(/^long\.mp4: 1 clip, 1 written$/, 120);
    // Stopped while it waits: at once.
    again.child.kill('SIGINT');
    expect(await again.exit).toBe(130);
    expect(readdirSync(tmp)).toEqual([]);
  });
});
