// The real application in batch mode under Xvfb, on the demo recording with
// kill notices at 4, 11, 19 and 26 s and a score rising every 6 s: it exits by
// itself and leaves one file per clip and clips.json; every kill clip shows a
// notice (read back by the headless runner). A second run into the same folder
// changes no file and fails, naming each file it did not write.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { appAvailable, JOB, makeHome, ROOT, runApp } from '../../testing/realApp';

const missing = appAvailable();
const title = missing ? `batch mode of the real application (skipped: ${missing})` : 'batch mode of the real application';

interface ClipEntry {
  timestamp: string;
  type: string;
  inputPath: string;
  start: number;
  end: number;
  triggerTime: number;
}

/** File names as the separate export numbers them: per input, in list order. */
function expectedFiles(clips: ClipEntry[]): string[] {
  const seen = new Map<string, number>();
  return clips.map((clip) => {
    const n = (seen.get(clip.inputPath) ?? 0) + 1;
    seen.set(clip.inputPath, n);
    return `demo-${clip.type}-${n}.mp4`;
  });
}

/** The texts the kill-notice trigger reads in a video, by the headless runner. */
function noticeTexts(video: string, work: string): string[] {
  const request = {
    inputVideo: video,
    outputFolder: work + '/',
    videoWidth: 0,
    videoHeight: 0,
    samplesPerSecond: 2,
    saveScreenshots: false,
    triggers: [
      {
        id: 'kill-notice',
        ai: 'tesseract',
        modelDir: '',
        matchesRequired: 1,
        cropFunction: { x: 0, y: 0, width: 0, height: 0, xPercent: 26, yPercent: 16, widthPercent: 48, heightPercent: 12 },
        filters: [{ r: 255, g: 255, b: 255, threshold: 30 }],
        parser: { _type: 'regex', regex: '(?ims)elim|kill' },
        children: [],
        debug: false,
      },
    ],
  };
  const file = join(work, 'probe.json');
  writeFileSync(file, JSON.stringify(request));
  const run = spawnSync(JOB, [file], { encoding: 'utf8', timeout: 120_000 });
  return run.stdout
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line) as { event: string; payload: { value?: unknown } })
    .filter((e) => e.event === 'trigger-run')
    .map((e) => String(e.payload.value));
}

describe.skipIf(missing !== null)(title, () => {
  let work = '';
  let video = '';
  beforeAll(() => {
    work = mkdtempSync(join(tmpdir(), 'quill-batch-'));
    video = join(work, 'demo.mp4');
    execFileSync(join(ROOT, 'demo/make-video'), [video], { stdio: 'ignore', timeout: 120_000 });
  }, 150_000);
  afterAll(() => rmSync(work, { recursive: true, force: true }));

  it('finds, exports and closes by itself; a second run changes no file and says so with status 1', async () => {
    const out = join(work, 'clips');
    mkdirSync(out);
    // One file per clip: combining is switched off in this home's settings.
    const env = makeHome(join(work, 'home'), { combineClips: 'false' });
    const args = ['-i', video, '-o', out, '-c', 'demo-arena', '-s', '-e', '-C', '--timeline', 'csv', '--timeline', 'edl'];
    const timelines = ['timeline.csv', 'timeline-demo.mp4.edl'];

    const first = await runApp(args, env, 300_000);
    expect(first.code, first.output.slice(-3000)).toBe(0);
    const clips = JSON.parse(readFileSync(join(out, 'clips.json'), 'utf8')) as ClipEntry[];
    const near = (type: string, want: number[]) => {
      const got = clips.filter((c) => c.type === type).map((c) => c.triggerTime);
      expect(got).toHaveLength(want.length);
      got.forEach((t, i) => expect(Math.abs(t - want[i]!), `${type} at ${t}`).toBeLessThanOrEqual(0.5));
    };
    near('kill-notice', [4, 11, 19, 26]);
    near('score', [12.5, 18.5, 24.5]);
    const files = expectedFiles(clips);
    expect(readdirSync(out).sort()).toEqual([...files, 'clips.json', ...timelines].sort());
    // The timeline lists the exported clips in export order (stream copy starts at a keyframe at or before the clip).
    const rows = readFileSync(join(out, 'timeline.csv'), 'utf8').trim().split('\r\n');
    expect(rows[0]).toBe('input,trigger,start,end,triggerTime');
    const described = rows.slice(1).map((row) => row.split(','));
    expect(described.map(([input, trigger, , end, time]) => [input, trigger, Number(end), Number(time)])).toEqual(
      clips.map((c) => [video, c.type, c.end, c.triggerTime]),
    );
    described.forEach(([, , start], i) => expect(Number(start)).toBeLessThanOrEqual(clips[i]!.start + 1e-6));
    clips.forEach((clip, i) => {
      if (clip.type !== 'kill-notice') return;
      const texts = noticeTexts(join(out, files[i]!), work);
      expect(texts.some((t) => /elim|kill/i.test(t)), `${files[i]}: ${JSON.stringify(texts)}`).toBe(true);
    });

    const before = files.map((f) => statSync(join(out, f))).map((s) => [s.size, s.mtimeMs]);
    const second = await runApp(args, env, 300_000);
    expect(second.code, second.output.slice(-3000)).toBe(1);
    for (const file of files) expect(second.output).toContain(`quilldrake: not written: ${join(out, file)}: Output file already exists`);
    expect(files.map((f) => statSync(join(out, f))).map((s) => [s.size, s.mtimeMs])).toEqual(before);
    expect(readdirSync(out).sort()).toEqual([...files, 'clips.json', ...timelines].sort());
  }, 700_000);

  it('a batch run whose configuration does not exist ends with status 1 and the reason', async () => {
    const out = join(work, 'no-config');
    mkdirSync(out);
    const env = makeHome(join(work, 'home-no-config'));
    const run = await runApp(['-i', video, '-o', out, '-c', 'no-such-game', '-s', '-e', '-C'], env, 120_000);
    expect(run.code, run.output.slice(-3000)).toBe(1);
    expect(run.output).toContain('quilldrake: processing did not start: [quilldrake] no config selected');
    expect(readdirSync(out)).toEqual([]);
  }, 150_000);

  it('a bad export option ends a batch run with status 2 before anything runs', async () => {
    const out = join(work, 'refused');
    mkdirSync(out);
    const env = makeHome(join(work, 'home-refused'));
    const run = await runApp(['-i', video, '-o', out, '-c', 'demo-arena', '-s', '-e', '-C', '--cut', 'fast'], env, 120_000);
    expect(run.code, run.output.slice(-3000)).toBe(2);
    expect(run.output).toContain('[cli] --cut: "fast" is not a cut mode; use copy, exact, reencode');
    expect(readdirSync(out)).toEqual([]);
  }, 150_000);
});
