// The model and the backend agree on the wire format: the request built from
// the shipped demo configuration, run by the real quilldrake-job on the demo
// recording, yields results from which detection makes the expected clips.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildJobRequest, triggerFromJson } from '../../domain';
import { makeStores } from '../../testing/stores';
import type { TriggerRunPayload } from '../../shell/api';

const ROOT = fileURLToPath(new URL('../../../..', import.meta.url));
const BIN = process.env.QUILL_BIN_DIR ?? join(ROOT, 'build/release/bin');
const JOB = join(BIN, 'quilldrake-job');
const haveJob = existsSync(JOB);

interface JobEvent {
  event: string;
  payload: unknown;
}

/** Runs one request through quilldrake-job; the events it printed, in order. Killed after `limitMs`. */
function runJob(requestPath: string, limitMs: number): Promise<JobEvent[]> {
  return new Promise((resolve, reject) => {
    const child = spawn(JOB, [requestPath], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
    child.stdout.on('data', (chunk: Buffer) => (out += chunk.toString()));
    child.stderr.on('data', (chunk: Buffer) => (err += chunk.toString()));
    child.on('error', reject);
    child.on('close', (code) => {
      clearTimeout(timer);
      if (code !== 0) reject(new Error(`quilldrake-job exited with ${code}: ${err.slice(-2000)}`));
      else resolve(out.split('\n').filter(Boolean).map((line) => JSON.parse(line) as JobEvent));
    });
  });
}

const title = haveJob
  ? 'demo configuration on the real backend'
  : `demo configuration on the real backend (skipped: ${JOB} is not built; scripts/build release builds it)`;

describe.skipIf(!haveJob)(title, () => {
  let work = '';
  beforeAll(() => {
    work = mkdtempSync(join(tmpdir(), 'quill-ui-backend-'));
    execFileSync(join(ROOT, 'demo/make-video'), [join(work, 'demo.mp4')], { stdio: 'ignore', timeout: 120_000 });
  }, 150_000);
  afterAll(() => rmSync(work, { recursive: true, force: true }));

  it('finds every kill notice and each score rise', async () => {
    const config = JSON.parse(readFileSync(join(ROOT, 'default-configs/demo-arena.json'), 'utf8'));
    const stores = await makeStores({ configs: [config], selected: config.id });
    const path = join(work, 'demo.mp4');
    await stores.inputs.addInput({ path });
    stores.video.load({ duration: 30, videoWidth: 1280, videoHeight: 720 });
    const input = stores.inputs.selected!;

    const request = buildJobRequest(input, config.triggers.map((t: object) => triggerFromJson(t)), work + '/', 2, false);
    const requestPath = join(work, 'request.json');
    writeFileSync(requestPath, JSON.stringify(request));
    const events = await runJob(requestPath, 240_000);

    expect(events.at(-1)).toEqual({ event: 'done', payload: true });
    for (const { event, payload } of events) {
      if (event === 'trigger-run') stores.detector.detectClips(payload as TriggerRunPayload, input);
    }
    const times = (type: string) => stores.clips.clips.filter((c) => c.type === type).map((c) => c.triggerTime);
    const near = (got: number[], want: number[]) => {
      expect(got).toHaveLength(want.length);
      got.forEach((t, i) => expect(Math.abs(t - want[i]!), `${t} vs ${want[i]}`).toBeLessThanOrEqual(0.5));
    };
    near(times('kill-notice'), [4, 11, 19, 26]);
    // Confirmed at the second reading of each new score; the rise from 0 never clips.
    near(times('score'), [12.5, 18.5, 24.5]);
    const values = stores.series.find('score', path)!.data.map((p) => p.value);
    expect(values).toEqual([0, 100, 200, 300, 400]);
  }, 300_000);

  it('a double kill on a synthetic recording makes one streak clip; a lone kill makes none', async () => {
    // Kill notices at 10.0 s (alone), 40.0 s and 41.9 s, each shown for half a second.
    const path = join(work, 'streak.mp4');
    const shown = [10, 40, 41.9].map((t) => `between(t\\,${t}\\,${t + 0.5})`).join('+');
    execFileSync('ffmpeg', [
      '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'lavfi', '-i',
      `testsrc2=size=640x360:rate=30,drawbox=x=iw*0.25:y=ih*0.15:w=iw*0.5:h=ih*0.13:color=black@0.9:t=fill:enable='${shown}',` +
        `drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text=KILL:x=(w-text_w)/2:y=h*0.215-text_h/2:fontsize=30:fontcolor=white:enable='${shown}'`,
      '-t', '44', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path,
    ], { stdio: 'ignore', timeout: 120_000 });
    const kill = {
      id: 'kill',
      title: 'Kill',
      ai: { type: 'ocr' },
      cropFunction: { x: 26, xUnit: '%', y: 16, yUnit: '%', width: 48, widthUnit: '%', height: 12, heightUnit: '%' },
      filters: [{ type: 'threshold', r: 255, g: 255, b: 255, threshold: 30 }],
      parser: { type: 'regex', regex: 'kill' },
      streak: { count: 2, within: 5 },
    };
    const config = { id: 'streaks', title: 'Streaks', triggers: [kill] };
    const stores = await makeStores({ configs: [config], selected: config.id });
    await stores.inputs.addInput({ path });
    stores.video.load({ duration: 44, videoWidth: 640, videoHeight: 360 });
    const input = stores.inputs.selected!;
    const samplesPerSecond = 4;
    const request = buildJobRequest(input, [triggerFromJson(kill)], work + '/', samplesPerSecond, false);
    const requestPath = join(work, 'streak-request.json');
    writeFileSync(requestPath, JSON.stringify(request));
    const events = await runJob(requestPath, 240_000);
    expect(events.at(-1)).toEqual({ event: 'done', payload: true });
    stores.detector.resetStatMatches(samplesPerSecond);
    for (const { event, payload } of events) {
      if (event === 'trigger-run') stores.detector.detectClips(payload as TriggerRunPayload, input);
    }
    const clips = stores.clips.clips;
    expect(clips, JSON.stringify(clips)).toHaveLength(1);
    const [clip] = clips;
    expect(clip!.start).toBeLessThan(40);
    expect(clip!.end).toBeGreaterThan(41.9);
    expect(clip!.end - clip!.start).toBeLessThan(10);
    expect([clip!.streak, clip!.score]).toEqual([2, 2]);
  }, 300_000);
});
