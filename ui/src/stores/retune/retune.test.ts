import { afterEach, describe, expect, it } from 'vitest';
import { reaction } from 'mobx';
import { makeApp, until } from '../../testing/app';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import type { FakeEvent } from '../../shell/fake';
import { RegexParser, type TriggerConfig } from '../../domain';
import { triggerScanKey } from './fingerprint';
import { keepUserEdits } from './keepEdits';
import { parseStoredRun, storedRunPaths } from './storedResults';

let logs: CapturedLog;
afterEach(() => logs?.stop());

const KILL = { id: 'kill', title: 'Kill', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'kill' }, secondsBefore: 1, secondsAfter: 1 };
const SCORE = {
  id: 'score',
  title: 'Score',
  ai: { type: 'ocr' },
  parser: { type: 'stat-tracker', regex: '\\d+', clipCondition: { when: 'stat-increases-by', value: 1 } },
  secondsBefore: 2,
  secondsAfter: 2,
};
const GAME = { id: 'game', title: 'Game', triggers: [KILL, SCORE] };
const meta = (duration: number) => ({ duration, videoWidth: 1280, videoHeight: 720 });
const RESULTS = '/home/user/.cache/Quilldrake/results/';

const run = (triggerId: string, timestamp: number, value: string): FakeEvent => ({
  event: 'trigger-run',
  payload: { triggerId, timestamp, frameNum: timestamp * 2, value },
});

/** What the backend reads in each video: kill notices and a score. */
function backend(request: Record<string, unknown>): FakeEvent[] {
  const events: FakeEvent[] = [];
  const offset = request.inputVideo === '/v/a.mp4' ? 0 : 3;
  for (let t = 0; t < 60; t += 0.5) {
    const text = t % 10 === offset ? 'KILL' : t % 10 === offset + 4 ? 'assist' : t % 10 === offset + 7 ? 'DOUBLE KILL' : '';
    events.push(run('kill', t, text));
    events.push(run('score', t, `score ${Math.floor(t / 15)}`));
  }
  return events;
}

async function scanned(inputs = ['/v/a.mp4', '/v/b.mp4']) {
  const t = makeApp({ configs: [GAME] });
  for (const path of inputs) t.shell.files.set(path, 'video bytes of ' + path);
  t.shell.backend.script = backend;
  await t.app.start();
  await t.app.configs.selectConfig('game');
  for (const path of inputs) await t.app.inputs.addInput({ path, metadata: meta(60) });
  t.app.processing.startProcessing();
  await until(() => t.app.processing.state === 'done', 'the end of the run');
  await t.app.retune.flush();
  logs?.stop();
  logs = captureLog();
  return t;
}

type RootStore = Awaited<ReturnType<typeof scanned>>['app'];

const clipRows = (app: RootStore) => app.clips.clips.map((c) => [c.inputPath, c.type, c.start, c.end, c.triggerTime]);
const sorted = (rows: unknown[][]) => [...rows].sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b)));

function setPattern(app: RootStore, id: string, regex: string) {
  const trigger = app.configs.selectedTriggers.find((t) => t.id === id)!;
  (trigger.parser as RegexParser).regex = regex;
  app.configs.setTriggers(app.configs.selectedTriggers);
}

describe('re-tuning from stored results', () => {
  it('a changed pattern and padding re-derive every input like a new scan would', async () => {
    const { app } = await scanned();
    expect(app.clips.clips.length).toBeGreaterThan(0);
    setPattern(app, 'kill', 'kill|assist');
    app.configs.selectedTriggers.find((t) => t.id === 'score')!.secondsAfter = 5;
    app.configs.setTriggers(app.configs.selectedTriggers);
    // The change alone re-derives (after a short pause), without a job.
    const before = JSON.stringify(clipRows(app));
    await until(() => JSON.stringify(clipRows(app)) !== before, 'the re-derived clips');
    const retuned = { clips: sorted(clipRows(app)), series: app.series.series.map((s) => [s.inputPath, s.data]) };
    expect(app.retune.stale.size).toBe(0);

    // The same settings scanned from scratch give the same clips and series.
    const { app: fresh } = await scanned();
    setPattern(fresh, 'kill', 'kill|assist');
    fresh.configs.selectedTriggers.find((t) => t.id === 'score')!.secondsAfter = 5;
    fresh.processing.startProcessing();
    await until(() => fresh.processing.state === 'done', 'the second run');
    expect(retuned.clips).toEqual(sorted(clipRows(fresh)));
    expect(retuned.series).toEqual(fresh.series.series.map((s) => [s.inputPath, s.data]));
    expect(retuned.clips.some((row) => row[1] === 'kill' && row[4] === 4)).toBe(true);
  }, 30_000);

  it('the stat trust rules apply to stored results: a lone misread stays out; switching the rule off re-derives it in, without a scan', async () => {
    const t = makeApp({ configs: [{ id: 'g', title: 'G', triggers: [SCORE] }] });
    t.shell.files.set('/v/a.mp4', 'video bytes');
    // a 7-digit score read once a second; the third reading is a misread (a 6 for the leading 0)
    const reads: Array<[string, number]> = [['0025800', 0.92], ['0025800', 0.9], ['6025800', 0.71], ['0025800', 0.93], ['0026000', 0.9], ['0026000', 0.91]];
    t.shell.backend.script = () =>
      reads.map(([value, confidence], i) => ({ event: 'trigger-run', payload: { triggerId: 'score', timestamp: 10 + i, frameNum: 10 + i, value, confidence } }));
    await t.app.start();
    await t.app.configs.selectConfig('g');
    await t.app.inputs.addInput({ path: '/v/a.mp4', metadata: meta(60) });
    t.app.processing.startProcessing();
    await until(() => t.app.processing.state === 'done', 'the end of the run');
    await t.app.retune.flush();
    const view = () => {
      const s = t.app.series.series[0]!;
      return { points: s.data.map((p) => [p.time, p.value]), ignored: (s.ignored ?? []).map((r) => [r.time, r.value, r.reason]), clips: t.app.clips.clips.map((c) => [c.start, c.end]) };
    };
    const clean = { points: [[10, 25800], [14, 26000], [60, 26000]], ignored: [[12, 6025800, 'lone-jump']], clips: [[12, 16]] };
    expect(view()).toEqual(clean);
    const jobs = t.shell.jobRequests.length;

    const score = t.app.configs.selectedTriggers[0]!;
    score.statTrust = { ...score.statTrust, ignoreLoneJumps: false };
    await t.app.retune.retune();
    // the misread is a point and clips (10-14, merged with the real change's 12-16)
    expect(view()).toEqual({ points: [[10, 25800], [12, 6025800], [13, 25800], [14, 26000], [60, 26000]], ignored: [], clips: [[10, 16]] });
    // a floor above the misread's confidence ignores it for that reason instead
    score.statTrust = { ...score.statTrust, minConfidence: 0.8 };
    await t.app.retune.retune();
    expect(view()).toEqual({ ...clean, ignored: [[12, 6025800, 'low-confidence']] });
    expect(t.shell.jobRequests.length).toBe(jobs);
  });

  it('a streak condition re-derives streak clips from the stored results, as a scan with it would', async () => {
    const { app, shell } = await scanned(['/v/a.mp4']);
    const setStreak = (target: RootStore) => {
      target.configs.selectedTriggers.find((t) => t.id === 'kill')!.streak = { count: 2, within: 5 };
      target.configs.setTriggers(target.configs.selectedTriggers);
    };
    shell.calls.length = 0;
    setStreak(app);
    await app.retune.retune();
    expect(shell.calls).not.toContain('start_job');
    // Kills at 0, 7, 10, 17, 20, …: the pairs 3 s apart are double kills, the lone first kill makes no clip.
    const streaks = app.clips.clips.filter((c) => c.type === 'kill');
    expect(streaks.map((c) => [c.start, c.end, c.streak])).toEqual([
      [6, 11, 2],
      [16, 21, 2],
      [26, 31, 2],
      [36, 41, 2],
      [46, 51, 2],
    ]);
    // Each holds its two kills; 26–31 also the score's rise at 30.
    expect(streaks.map((c) => c.score)).toEqual([2, 2, 3, 2, 2]);

    const { app: fresh } = await scanned(['/v/a.mp4']);
    setStreak(fresh);
    fresh.processing.startProcessing();
    await until(() => fresh.processing.state === 'done', 'the scan with the streak condition');
    const of = (target: RootStore) => sorted(target.clips.clips.map((c) => [c.type, c.start, c.end, c.streak ?? null, c.score]));
    expect(of(app)).toEqual(of(fresh));
  }, 30_000);

  it('disabling a trigger removes its clips and series; enabling it derives them again', async () => {
    const { app } = await scanned(['/v/a.mp4']);
    const before = { clips: clipRows(app), series: JSON.stringify(app.series.series) };
    const score = app.configs.selectedTriggers.find((t) => t.id === 'score')!;
    score.enabled = false;
    await app.retune.retune();
    expect(clipRows(app).filter((row) => row[1] === 'score')).toEqual([]);
    expect(app.series.series).toEqual([]);
    expect(app.retune.stale.size).toBe(0);
    score.enabled = true;
    await app.retune.retune();
    expect(sorted(clipRows(app))).toEqual(sorted(before.clips));
    expect(JSON.stringify(app.series.series)).toBe(before.series);
  });

  it('a video just scanned is never marked as needing a scan while its results are being stored', async () => {
    const t = makeApp({ configs: [GAME] });
    for (const path of ['/v/a.mp4', '/v/b.mp4']) t.shell.files.set(path, 'video bytes of ' + path);
    t.shell.backend.script = backend;
    await t.app.start();
    await t.app.configs.selectConfig('game');
    for (const path of ['/v/a.mp4', '/v/b.mp4']) await t.app.inputs.addInput({ path, metadata: meta(60) });
    const marked: string[] = [];
    const stop = reaction(() => [...t.app.retune.stale.keys()], (paths) => marked.push(...paths));
    t.app.processing.startProcessing();
    await until(() => t.app.processing.state === 'done', 'the end of the run');
    // The results are written a moment after the run; the check of the stored results runs before.
    const stored = () => [...t.shell.files.keys()].filter((f) => f.startsWith(RESULTS) && f.endsWith('.results.json')).length;
    await until(() => stored() === 2, 'the results of both videos stored');
    await t.app.retune.refreshStale();
    stop();
    expect(marked).toEqual([]);
  });

  it('a changed crop marks that trigger as needing a scan and leaves its clips; "Find Clips" scans only stale inputs', async () => {
    const { app, shell } = await scanned();
    const kills = clipRows(app).filter((row) => row[1] === 'kill');
    const kill = app.configs.selectedTriggers.find((t) => t.id === 'kill')!;
    kill.cropFunction = { ...kill.cropFunction, x: 10, xUnit: '%' };
    setPattern(app, 'score', '\\d');
    await app.retune.retune();
    await until(() => app.retune.stale.size === 2, 'the stale marks');
    expect([...app.retune.stale.values()]).toEqual([['Kill'], ['Kill']]);
    expect(clipRows(app).filter((row) => row[1] === 'kill')).toEqual(kills);

    // Only b.mp4 changed on disk: a.mp4 is stale by its crop only, so both need a scan.
    // Restore the crop: only the changed file needs one.
    kill.cropFunction = { ...kill.cropFunction, x: 0 };
    app.configs.setTriggers(app.configs.selectedTriggers);
    shell.files.set('/v/b.mp4', 'a longer, re-recorded video');
    await app.retune.refreshStale();
    expect([...app.retune.stale.keys()]).toEqual(['/v/b.mp4']);
    expect(logs.texts('warn')).toContain('[retune] Ignoring the stored results of /v/b.mp4: the file changed since it was scanned');
    const aClips = clipRows(app).filter((row) => row[0] === '/v/a.mp4');
    shell.calls.length = 0;
    shell.answers.ask.push(true);
    await app.retune.findClips();
    await until(() => app.processing.state === 'done', 'the stale-only run');
    expect(shell.jobRequests.at(-1)!.inputVideo).toBe('/v/b.mp4');
    expect(shell.calls.filter((c) => c === 'start_job')).toHaveLength(1);
    expect(clipRows(app).filter((row) => row[0] === '/v/a.mp4')).toEqual(aClips);
    expect(clipRows(app).some((row) => row[0] === '/v/b.mp4')).toBe(true);
    await app.retune.flush();
    await app.retune.refreshStale();
    expect(app.retune.stale.size).toBe(0);
  });

  it.each([
    ['unreadable', () => '{"format":"quilldrake-trigger-results","version":1,', 'the file is not JSON'],
    ['of another file', (text: string) => text.replace('"/v/a.mp4"', '"/v/other.mp4"'), 'the results are of another file (/v/other.mp4)'],
    ['with a result naming no trigger', (text: string) => text.replace('"trigger":[0', '"trigger":[9'), 'result 0 names no trigger'],
  ])('stored results %s are ignored with a warning, never trusted', async (_name, spoil, why) => {
    const { app, shell } = await scanned(['/v/a.mp4']);
    const file = storedRunPaths(RESULTS, '/v/a.mp4').results;
    shell.files.set(file, spoil(shell.files.get(file)!));
    // A new session reads the file again.
    const t = makeApp({ configs: [GAME], shell });
    await t.app.start();
    await t.app.configs.selectConfig('game');
    await t.app.inputs.restored;
    const clips = clipRows(t.app);
    setPattern(t.app, 'kill', 'assist');
    expect(await t.app.retune.retune()).toBeNull();
    expect(clipRows(t.app)).toEqual(clips);
    expect(logs.texts('warn')).toContain(`[retune] Ignoring the stored results of /v/a.mp4 in ${file}: ${why}`);
    // The input was scanned before: both its triggers need a new scan.
    t.app.inputs.setProgress(t.app.inputs.list[0]!, 100);
    await t.app.retune.refreshStale();
    expect(t.app.retune.stale.get('/v/a.mp4')).toEqual(['Kill', 'Score']);
    void app;
  });

  it('keeps what the user trimmed or added, keeps removed clips removed, and moves untouched clips with the padding', async () => {
    const { app } = await scanned(['/v/a.mp4']);
    const kills = app.clips.list.filter((c) => c.type === 'kill');
    expect(kills.map((c) => c.triggerTime)).toEqual([0, 7, 10, 17, 20, 27, 30, 37, 40, 47, 50, 57]);
    const trimmed = kills[1]!;
    trimmed.end += 3;
    app.clips.updateClip(trimmed);
    app.clips.removeClip(kills[2]!);
    app.clips.addClip(33, { id: 'kill', secondsBefore: 0, secondsAfter: 1 }, '/v/a.mp4'); // from the live preview
    app.configs.selectedTriggers.find((t) => t.id === 'kill')!.secondsBefore = 0.5;
    app.configs.setTriggers(app.configs.selectedTriggers);
    const outcome = await app.retune.retune();
    expect(outcome).toMatchObject({ inputs: 1, kept: 2 });
    const after = app.clips.list.filter((c) => c.type === 'kill').map((c) => [c.start, c.end, c.triggerTime]);
    expect(after).toEqual([
      [0, 1, 0],
      [6, 11, 7], // trimmed by the user: kept as it was
      [16.5, 18, 17], // untouched: the new padding
      [19.5, 21, 20],
      [26.5, 28, 27],
      [29.5, 31, 30],
      [33, 34, 33], // added by the user
      [36.5, 38, 37],
      [39.5, 41, 40],
      [46.5, 48, 47],
      [49.5, 51, 50],
      [56.5, 58, 57],
    ]);
    expect(logs.texts()).toContain('[retune] Left out 1 clips you had removed');
    // A second re-tune changes nothing.
    const rows = clipRows(app);
    await app.retune.retune();
    expect(clipRows(app)).toEqual(rows);
  });
});

describe('stored results files', () => {
  it('hold every payload in arrival order with the scan fingerprint', async () => {
    const { shell } = await scanned(['/v/a.mp4']);
    const file = storedRunPaths(RESULTS, '/v/a.mp4').results;
    const run = parseStoredRun(shell.files.get(file)!, '/v/a.mp4');
    expect(run.trigger.length).toBe(240);
    expect([run.ids, run.timestamp.slice(0, 4), run.value.slice(0, 4)]).toEqual([['kill', 'score'], [0, 0, 0.5, 0.5], ['KILL', 'score 0', '', 'score 0']]);
    expect(JSON.parse(run.scanKeys.get('kill')!)).toEqual({ ai: 'tesseract', modelDir: '', crop: [0, 0, 100, 100], filters: [], ocr: null, samplesPerSecond: 2 });
    expect(run.stamp.size).toBe('video bytes of /v/a.mp4'.length);
  });

  it('tell filters apart: the colour threshold by its colour, the adaptive threshold by its settings', () => {
    const entry = (filters: TriggerConfig['filters']): TriggerConfig => ({
      id: 't', ai: 'tesseract', modelDir: '', matchesRequired: 1, debug: false, children: [], parser: { _type: 'none', regex: '' },
      cropFunction: { x: 0, y: 0, width: 0, height: 0, xPercent: 0, yPercent: 0, widthPercent: 100, heightPercent: 100 }, filters,
    });
    const adaptive = { _type: 'adaptive', text: 'lighter', method: 'sauvola', windowPercent: 100, k: 0.34 } as const;
    expect(JSON.parse(triggerScanKey(entry([{ r: 1, g: 2, b: 3, threshold: 4 }]), 2)).filters).toEqual([[1, 2, 3, 4]]);
    const keys = [entry([adaptive]), entry([{ ...adaptive, text: 'darker' }]), entry([{ ...adaptive, k: 0.2 }]), entry([{ ...adaptive, method: 'otsu' }])];
    expect(new Set(keys.map((e) => triggerScanKey(e, 2))).size).toBe(4);
  });

  it('tell taught glyphs apart, and leave the key of a trigger without them as it was', () => {
    const entry = (ocr: TriggerConfig['ocr']): TriggerConfig => ({
      id: 't', ai: 'tesseract', modelDir: '', matchesRequired: 1, debug: false, children: [], parser: { _type: 'none', regex: '' },
      cropFunction: { x: 0, y: 0, width: 0, height: 0, xPercent: 0, yPercent: 0, widthPercent: 100, heightPercent: 100 }, filters: [], ocr,
    });
    const hints = { characters: '0123456789', layout: 'line' };
    expect(JSON.parse(triggerScanKey(entry(hints), 2)).ocr).toEqual(['0123456789', 'line']);
    const zero = { char: '0', rows: ['###', '#.#', '###'] };
    const keys = [entry(hints), entry({ ...hints, glyphs: [zero] }), entry({ ...hints, glyphs: [zero, { char: '1', rows: ['#', '#', '#'] }] })];
    expect(new Set(keys.map((e) => triggerScanKey(e, 2))).size).toBe(3);
  });

  it('keepUserEdits without a record of the last derivation counts every clip as the user\'s', () => {
    const mine = { start: 1, end: 9, type: 'kill', triggerTime: 4, inputPath: '/v/a.mp4' };
    const derived = [
      { start: 3, end: 5, type: 'kill', triggerTime: 4, inputPath: '/v/a.mp4' },
      { start: 10, end: 12, type: 'kill', triggerTime: 11, inputPath: '/v/a.mp4' },
    ];
    expect(keepUserEdits([mine], null, derived)).toEqual({ clips: [mine, derived[1]], kept: 1, stillRemoved: 0 });
  });
});
