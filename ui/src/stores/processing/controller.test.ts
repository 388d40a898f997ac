import { afterEach, describe, expect, it } from 'vitest';
import { makeApp, RecordingExporter, until } from '../../testing/app';
import { tick } from '../../testing/stores';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import { createFakeShell, type FakeEvent, type FakeShell } from '../../shell/fake';

let logs: CapturedLog;
afterEach(() => logs?.stop());

const KILL = { id: 'kill', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'kill' }, secondsBefore: 1, secondsAfter: 1 };
const SCORE = { id: 'score', ai: { type: 'ocr' }, parser: { type: 'stat-tracker', regex: '\\d+' } };
const GAME = { id: 'game', title: 'Game', triggers: [KILL, SCORE] };
const meta = (duration: number) => ({ duration, videoWidth: 1280, videoHeight: 720 });
const run = (triggerId: string, timestamp: number, value: string): Extract<FakeEvent, { event: 'trigger-run' }> => ({
  event: 'trigger-run',
  payload: { triggerId, timestamp, frameNum: timestamp * 2, value },
});

async function started(options: { shell?: FakeShell; configs?: object[]; select?: string | null; inputs?: { path: string; metadata?: ReturnType<typeof meta> }[]; manual?: boolean } = {}) {
  const t = makeApp({ shell: options.shell, configs: options.configs ?? [GAME] });
  t.shell.backend.manual = options.manual ?? false;
  await t.app.start();
  if (options.select !== null) await t.app.configs.selectConfig(options.select ?? 'game');
  for (const input of options.inputs ?? [{ path: '/v/a.mp4', metadata: meta(120) }]) await t.app.inputs.addInput(input);
  logs?.stop();
  logs = captureLog();
  return t;
}

const three = [
  { path: '/v/a.mp4', metadata: meta(120) },
  { path: '/v/b.mp4', metadata: meta(60) },
  { path: '/v/c.mp4', metadata: meta(30) },
];

describe('startProcessing checks', () => {
  it.each([
    ['no configuration selected', { select: null }, '[quilldrake] no config selected'],
    ['a configuration without triggers', { configs: [{ id: 'game', title: 'Game', triggers: [] }] }, '[quilldrake] no triggers selected'],
    ['no input loaded', { inputs: [] }, '[quilldrake] no video loaded'],
  ])('refuses with %s', async (_name, options, warning) => {
    const { app, shell } = await started(options);
    expect(app.processing.startProcessing()).toBe(false);
    expect(logs.texts('warn')).toEqual([warning]);
    expect([app.processing.state, shell.calls]).toEqual(['ready', []]);
  });

  it('refuses without a video element', async () => {
    const { app } = await started();
    app.player.element = null;
    expect(app.processing.startProcessing()).toBe(false);
    expect(logs.texts('warn')).toEqual(['[quilldrake] no video element']);
  });

  it('"Find Clips" with clips present asks first; cancelling changes nothing', async () => {
    const { app, shell } = await started();
    app.clips.addClip(5, { id: 'kill', secondsBefore: 1, secondsAfter: 1 }, '/v/a.mp4');
    shell.answers.confirm.push(false);
    await app.processing.findClips();
    expect([app.processing.state, app.clips.clips.length, shell.calls]).toEqual(['ready', 1, []]);
    shell.answers.confirm.push(true);
    await app.processing.findClips();
    expect([app.processing.state, app.clips.clips.length, shell.calls]).toEqual(['started', 0, ['start_job']]);
  });
});

describe('fast decode', () => {
  it.each([
    ['nothing stored', undefined, true],
    ['"false" stored', 'false', false],
    ['"true" stored', 'true', true],
  ])('with %s every job request sends fastDecode %s; a change is remembered and sent with the next job', async (_name, stored, on) => {
    const shell = createFakeShell();
    if (stored !== undefined) shell.storeData.set('fastDecode', stored);
    const { app } = await started({ shell, inputs: three.slice(0, 2) });
    expect(app.processing.fastDecode).toBe(on);
    expect(app.processing.startProcessing()).toBe(true);
    await until(() => app.processing.state === 'done', 'the end of the run');
    expect(shell.jobRequests.map((r) => r.fastDecode)).toEqual([on, on]);

    app.processing.setFastDecode(!on);
    await tick();
    expect(shell.storeData.get('fastDecode')).toBe(String(!on));
    expect(app.processing.startProcessing()).toBe(true);
    await until(() => app.processing.state === 'done', 'the end of the second run');
    expect(shell.jobRequests.map((r) => r.fastDecode)).toEqual([on, on, !on, !on]);
  });
});

describe('a run over three inputs', () => {
  it('sends one job after each done, follows progress, and ends "done" with one report', async () => {
    const { app, shell, events } = await started({ inputs: three });
    shell.backend.script = (request) =>
      request.inputVideo === '/v/b.mp4' ? [run('kill', 10, 'KILL'), run('score', 20, '7'), run('score', 21, '9')] : [];
    let overlapping = false;
    const startJob = shell.startJob.bind(shell);
    shell.startJob = (config) => {
      overlapping ||= shell.jobRunning;
      return startJob(config);
    };
    expect(app.processing.startProcessing()).toBe(true);
    await until(() => app.processing.state === 'done', 'the end of the run');
    expect(shell.jobRequests.map((r) => r.inputVideo)).toEqual(['/v/a.mp4', '/v/b.mp4', '/v/c.mp4']);
    expect(overlapping).toBe(false);
    expect(app.inputs.inputs.map((i) => [i.progress, i.error])).toEqual([[100, undefined], [100, undefined], [100, undefined]]);
    expect(app.clips.clips.map((c) => [c.type, c.inputPath, c.start, c.end])).toEqual([['kill', '/v/b.mp4', 9, 11]]);
    // Each series gets a closing point at the end of its input.
    expect(app.series.find('score', '/v/b.mp4')!.data).toEqual([{ time: 20, value: 7 }, { time: 21, value: 9 }, { time: 60, value: 9 }]);
    expect(events.map((e) => e.event)).toEqual(['startProcessing', 'doneProcessing']);
    expect(events[0]!.properties).toEqual({ config: 'game', inputFilenames: ['a.mp4', 'b.mp4', 'c.mp4'] });
    expect(events[1]!.properties).toMatchObject({
      config: 'game',
      inputDurations: [120, 60, 30],
      clipDurations: [2],
      clipTypes: ['kill'],
      totalInputDuration: 210,
      totalClipDuration: 2,
    });
    expect(logs.texts()).toContain('[processing] 100% done');
  });

  it('results at 30, 20 and 60 s of a 120 s input give progress 25, 25, 50, then done gives 100', async () => {
    const { app, shell } = await started({ manual: true });
    app.processing.startProcessing();
    await until(() => shell.jobRunning, 'the job');
    const progress: (number | undefined)[] = [];
    for (const t of [30, 20, 60]) {
      shell.emit('trigger-run', run('kill', t, '').payload);
      progress.push(app.inputs.list[0]!.progress);
    }
    expect(progress).toEqual([25, 25, 50]);
    await shell.finishJob();
    expect([app.inputs.list[0]!.progress, app.processing.state]).toEqual([100, 'done']);
  });

  it('stop during the second input: stopped, later done ignored, nothing more sent', async () => {
    const { app, shell } = await started({ inputs: three, manual: true });
    app.processing.startProcessing();
    await until(() => shell.jobRunning, 'job 1');
    await shell.finishJob();
    await until(() => shell.jobRunning, 'job 2');
    shell.emit('trigger-run', run('kill', 15, '').payload);
    await app.processing.stopProcessing();
    await tick();
    await tick();
    expect(shell.calls).toEqual(['start_job', 'start_job', 'stop_job']);
    expect(app.processing.state).toBe('stopped');
    expect(app.inputs.list.map((i) => i.progress)).toEqual([100, 25, 0]);
    // A stray done from the stopped job changes nothing either.
    shell.emit('done', true);
    await tick();
    expect([app.inputs.list.map((i) => i.progress), shell.calls.length]).toEqual([[100, 25, 0], 3]);
  });

  it.each([
    ['a refused start_job', (shell: ReturnType<typeof makeApp>['shell']) => void (shell.backend.refuseNext = 'busy'), 'busy', 'start_job refused for /v/a.mp4: busy'],
    ['a job that ended abnormally', (shell: ReturnType<typeof makeApp>['shell']) => {
      shell.backend.script = (r) => (r.inputVideo === '/v/a.mp4' ? [{ event: 'job-failed', payload: { error: 'Invalid data found when processing input' } }] : []);
    }, 'Invalid data found when processing input', 'Processing /v/a.mp4 failed: Invalid data found when processing input'],
  ])('%s fails that input, shows the error, and moves on', async (_name, arrange, error, line) => {
    const { app, shell } = await started({ inputs: three });
    arrange(shell);
    app.processing.startProcessing();
    await until(() => app.processing.state === 'done', 'the end of the run');
    expect(app.inputs.inputs.map((i) => [i.path, i.progress, i.error])).toEqual([
      ['/v/a.mp4', 0, error],
      ['/v/b.mp4', 100, undefined],
      ['/v/c.mp4', 100, undefined],
    ]);
    expect(shell.jobRequests).toHaveLength(3);
    expect(logs.texts('error')).toContain(`[processing] ${line}`);
  });

  it('an input whose request cannot be built fails and the next is processed', async () => {
    const pixelCrop = { id: 'game', title: 'Game', triggers: [{ ...KILL, cropFunction: { x: 10 } }] };
    const { app, shell } = await started({ configs: [pixelCrop], inputs: [{ path: '/v/nometa.mp4' }, three[1]!] });
    app.processing.startProcessing();
    await until(() => app.processing.state === 'done', 'the end of the run');
    expect(shell.jobRequests.map((r) => r.inputVideo)).toEqual(['/v/b.mp4']);
    expect(app.inputs.list[0]!.error).toBe('Cannot convert x to percent');
    expect(logs.texts('error')).toContain('[processing] Cannot build the job request for /v/nometa.mp4: Cannot convert x to percent');
  });

  it('a bad result is logged and reported; the run goes on', async () => {
    const { app, shell, exceptions } = await started();
    shell.backend.script = () => [{ event: 'trigger-run', payload: { triggerId: 'score', timestamp: 1, frameNum: 2, value: 5 } }, run('kill', 3, 'kill')];
    app.processing.startProcessing();
    await until(() => app.processing.state === 'done', 'the end of the run');
    expect((exceptions[0] as Error).message).toBe('Stat Tracker response value must be a string');
    expect(app.clips.clips).toHaveLength(1);
  });

  it('exports after the last input and only then closes the window', async () => {
    const { app, shell } = await started({ inputs: three.slice(0, 2) });
    app.processing.setAutoExport(true);
    app.processing.setCloseWhenFinished(true);
    app.processing.startProcessing();
    await until(() => shell.calls.includes('window.close'), 'the window to close');
    expect(shell.calls).toEqual(['start_job', 'start_job', 'export', 'export done', 'window.close']);
  });

  it.each([
    ['a file not written', [{ videoPath: '/out/a-kill-1.mp4', error: 'Output file already exists' }], null,
      'exit 1: quilldrake: not written: /out/a-kill-1.mp4: Output file already exists'],
    ['an input not scanned', [], 'cannot decode',
      'exit 1: quilldrake: not scanned: /v/a.mp4: cannot decode'],
  ])('a batch run with %s ends with status 1 and says what', async (_name, results, jobError, call) => {
    const { app, shell } = await started({ inputs: three.slice(0, 1) });
    (app.exporter as RecordingExporter).results = results;
    if (jobError) shell.backend.script = () => [{ event: 'job-failed', payload: { error: jobError } }];
    app.processing.setAutoExport(true);
    app.processing.setCloseWhenFinished(true);
    app.processing.startProcessing();
    await until(() => shell.calls.some((c) => c.startsWith('exit')), 'the run to end with an exit status');
    expect(shell.calls.filter((c) => c.startsWith('exit') || c === 'window.close')).toEqual([call]);
  });

  it.each([
    ['2', 2, null],
    ['0.5', 0.5, null],
    ['  10 ', 10, null],
    ['', 2, 'error'],
    ['abc', 2, 'error'],
    ['0', 2, 'error'],
    ['-3', 2, 'error'],
  ])('samples per second %j sends %s', async (text, sent, error) => {
    const { app, shell } = await started();
    app.processing.setSamplesPerSecondText(text);
    expect(app.processing.samplesPerSecondError === null ? null : 'error').toBe(error);
    app.processing.startProcessing();
    await until(() => app.processing.state === 'done', 'the end of the run');
    expect(shell.jobRequests[0]!.samplesPerSecond).toBe(sent);
  });

  it('processing speed is video seconds per wall-clock second', async () => {
    let now = 1000;
    const t = makeApp({ configs: [GAME], now: () => now });
    t.shell.backend.manual = true;
    await t.app.start();
    await t.app.configs.selectConfig('game');
    await t.app.inputs.addInput({ path: '/v/a.mp4', metadata: meta(120) });
    t.app.processing.startProcessing();
    await until(() => t.shell.jobRunning, 'the job');
    expect(t.app.processing.processingSpeed()).toBe(0);
    t.shell.emit('trigger-run', run('kill', 60, '').payload);
    now += 10_000;
    expect(t.app.processing.processingSpeed()).toBe(6);
    await t.shell.finishJob();
  });
});
