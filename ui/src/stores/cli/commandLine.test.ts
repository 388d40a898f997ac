import { afterEach, describe, expect, it } from 'vitest';
import { makeApp, until } from '../../testing/app';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import type { ArgMatch } from '../../shell/api';
import { mediaUrl } from '../inputs/inputsStore';

let logs: CapturedLog;
afterEach(() => logs?.stop());

const GAME = { id: 'game', title: 'Game', triggers: [{ id: 'kill', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'kill' } }] };
const meta = { duration: 30, videoWidth: 1280, videoHeight: 720 };

function withArgs(args: Record<string, ArgMatch>, arrange?: (t: ReturnType<typeof makeApp>) => void) {
  const t = makeApp({ configs: [GAME] });
  t.shell.cliArgs = args;
  for (const f of ['/rec/a.mp4', '/rec/b.mkv', '/rec/notes.txt', '/rec/dir/x.mp4']) t.shell.files.set(f, '');
  arrange?.(t);
  logs?.stop();
  logs = captureLog();
  return t;
}

describe('applyCommandLine', () => {
  it('applies each given argument with its log line', async () => {
    const { app, shell } = withArgs({
      input: { value: ['/rec/a.mp4', '/rec/notes.txt', '/rec/b.mkv'], occurrences: 3 },
      output: { value: '/out/clips', occurrences: 1 },
      config: { value: 'game', occurrences: 1 },
      'auto-export': { occurrences: 1 },
      'close-when-finished': { occurrences: 1 },
      minimized: { occurrences: 1 },
      'auto-start': { occurrences: 0 },
      unknown: { occurrences: 1 },
    });
    await app.start();
    expect(logs.texts().filter((l) => l.startsWith('[cli]'))).toEqual([
      '[cli] --input /rec/a.mp4,/rec/notes.txt,/rec/b.mkv',
      '[cli] --output /out/clips',
      '[cli] --config game',
      '[cli] --auto-export',
      '[cli] --close-when-finished',
      '[cli] --minimized',
    ]);
    expect(app.inputs.inputs.map((i) => i.path)).toEqual(['/rec/a.mp4', '/rec/b.mkv']);
    expect(app.inputs.selected?.path).toBe('/rec/a.mp4');
    expect(logs.texts('error')).toEqual(['[inputs] /rec/notes.txt has invalid extension']);
    expect(app.exporter.clipsFolder).toBe('/out/clips/');
    expect(shell.storeData.get('selectedConfigId')).toBe('game');
    expect([app.processing.autoExport, app.processing.closeWhenFinished, app.commandLine.autoStart]).toEqual([true, true, false]);
    expect(shell.calls).toEqual(['window.minimize']);
  });

  it('--input replaces the remembered inputs only after they are restored; a folder adds its videos', async () => {
    const { app } = withArgs({ input: { value: ['/rec'], occurrences: 1 } }, ({ shell }) =>
      shell.storeData.set('inputs', JSON.stringify([{ path: '/old/one.mp4' }, { path: '/old/two.mp4' }])),
    );
    await app.start();
    expect(app.inputs.inputs.map((i) => i.path)).toEqual(['/rec/a.mp4', '/rec/b.mkv']);
  });

  it('an unknown configuration id is selected anyway; auto start is then refused and the batch run ends with status 1 and the reason', async () => {
    const { app, shell } = withArgs({
      input: { value: ['/rec/a.mp4'], occurrences: 1 },
      config: { value: 'nope', occurrences: 1 },
      'auto-start': { occurrences: 1 },
      'close-when-finished': { occurrences: 1 },
    });
    await app.start();
    expect(app.configs.selectedId).toBe('nope');
    expect(app.configs.selectedConfig).toBeNull();
    expect(logs.texts('warn')).toContain('[quilldrake] no config selected');
    expect(shell.calls).toEqual(['exit 1: quilldrake: processing did not start: [quilldrake] no config selected']);
  });

  it('a failing handler is logged with its stack and the others still apply', async () => {
    const { app } = withArgs({ minimized: { occurrences: 1 }, config: { value: 'game', occurrences: 1 } }, ({ shell }) => {
      shell.window.minimize = async () => {
        throw new Error('no window manager');
      };
    });
    await app.start();
    const errors = logs.texts('error');
    expect(errors[0]).toBe('[cli] no window manager');
    expect(errors[1]).toMatch(/^Error: no window manager\n\s+at /);
    expect(app.configs.selectedId).toBe('game');
  });

  it('when the arguments cannot be read, start-up goes on', async () => {
    const { app, shell } = withArgs({}, ({ shell }) => (shell.cliError = 'unexpected argument --bogus'));
    shell.storeData.set('inputs', JSON.stringify([{ path: '/rec/a.mp4' }]));
    await app.start();
    expect(logs.texts('error')).toEqual(['[cli] unexpected argument --bogus']);
    await until(() => app.inputs.inputs.length === 1, 'the restored input');
  });

  it('--auto-start processes restored inputs and clears restored clips without asking', async () => {
    const { app, shell } = withArgs({ 'auto-start': { occurrences: 1 } }, ({ shell }) => {
      shell.storeData.set('inputs', JSON.stringify([{ path: '/rec/a.mp4', metadata: meta }]));
      shell.storeData.set('clips', JSON.stringify([{ start: 1, end: 2, type: 'kill', triggerTime: 1.5, inputPath: '/rec/a.mp4' }]));
      shell.storeData.set('selectedConfigId', 'game');
    });
    // The restore is not awaited by start-up; auto start needs the loaded input.
    const restore = app.inputs.restoreInputs.bind(app.inputs);
    app.inputs.restoreInputs = () => restore();
    await app.start();
    await until(() => app.processing.state === 'done', 'the run');
    expect(shell.answers.confirm).toEqual([]);
    expect(app.clips.clips).toEqual([]);
    expect(shell.jobRequests.map((r) => r.inputVideo)).toEqual(['/rec/a.mp4']);
  });
});

describe('export options', () => {
  it('--cut, --vertical, --timeline and --reel set the export settings', async () => {
    const { app, exporter, shell } = withArgs({
      cut: { value: 'exact', occurrences: 1 },
      vertical: { occurrences: 1 },
      timeline: { value: ['edl', 'csv', 'chapters'], occurrences: 3 },
      reel: { value: '10', occurrences: 1 },
    });
    await app.start();
    expect(logs.texts().filter((l) => l.startsWith('[cli]'))).toEqual(['[cli] --cut exact', '[cli] --vertical', '[cli] --timeline edl,csv,chapters', '[cli] --reel 10']);
    expect([exporter.cutMode, exporter.vertical, exporter.timelineFormats, exporter.reelCount]).toEqual(['exact', true, ['edl', 'csv', 'chapters'], 10]);
    expect(shell.calls).toEqual([]);
  });

  it.each([
    ['a cut mode', { cut: { value: 'fast', occurrences: 1 } }, '[cli] --cut: "fast" is not a cut mode; use copy, exact, reencode', '--cut'],
    [
      'a timeline format',
      { timeline: { value: ['edl', 'pdf', 'xml'], occurrences: 3 } },
      '[cli] --timeline: "pdf", "xml" is not a timeline format; use csv, edl, fcpxml, mlt, chapters',
      '--timeline',
    ],
    ['reel count', { reel: { value: 'ten', occurrences: 1 } }, '[cli] --reel: "ten" is not a number of moments; use a whole number of 1 or more', '--reel'],
  ])('a bad %s is an error naming the option; a batch run then exits with status 2 without starting', async (_what, bad, error, option) => {
    const interactive = withArgs({ ...bad, config: { value: 'game', occurrences: 1 } });
    await interactive.app.start();
    expect(logs.texts('error')).toEqual([error]);
    expect(interactive.shell.calls).toEqual([]);
    expect([interactive.exporter.cutMode, interactive.exporter.timelineFormats]).toEqual(['copy', []]);

    const batch = withArgs({
      ...bad,
      input: { value: ['/rec/a.mp4'], occurrences: 1 },
      config: { value: 'game', occurrences: 1 },
      'auto-start': { occurrences: 1 },
      'auto-export': { occurrences: 1 },
    });
    await batch.app.start();
    expect(logs.texts('error')).toEqual([error, `[cli] Not starting the batch run: bad value of ${option}`]);
    expect(batch.shell.calls).toEqual(['exit 2']);
    expect(batch.app.processing.state).toBe('ready');
  });
});

describe('a batch run through the fake shell', () => {
  it('inputs, configuration, auto start, export and close, in that order', async () => {
    const { app, shell, exporter, video } = withArgs(
      {
        input: { value: ['/rec/a.mp4', '/rec/b.mkv'], occurrences: 2 },
        output: { value: '/out', occurrences: 1 },
        config: { value: 'game', occurrences: 1 },
        'auto-start': { occurrences: 1 },
        'auto-export': { occurrences: 1 },
        'close-when-finished': { occurrences: 1 },
      },
      (t) => t.shell.storeData.set('inputs', JSON.stringify([{ path: '/rec/dir/x.mp4' }])),
    );
    shell.dirs.add('/out');
    // Every source the element is given: not even the remembered input loads before processing has ended.
    const loads: string[] = [];
    let src = '';
    Object.defineProperty(video, 'src', {
      get: () => src,
      set: (url: string) => {
        src = url;
        if (url) loads.push(url);
      },
    });
    const sources: string[] = [];
    shell.backend.script = (request) => {
      sources.push(video.src);
      return [{ event: 'trigger-run', payload: { triggerId: 'kill', timestamp: 4, frameNum: 8, value: `KILL in ${request.inputVideo}` } }];
    };
    // The player stays empty while the run goes on, so each input's frame size comes from ffprobe.
    const probe = { streams: [{ codec_type: 'video', width: 1280, height: 720, r_frame_rate: '60/1' }], format: { duration: '90.5' } };
    shell.processHandler = (program) => ({ code: 0, stdout: program === 'ffprobe' ? [JSON.stringify(probe)] : [] });
    await app.start();
    await until(() => shell.calls.includes('window.close'), 'the window to close');
    expect(shell.calls.map((c) => c.replace(/^(spawn ffprobe) .* (\S+)$/, '$1 $2'))).toEqual([
      'spawn ffprobe /rec/a.mp4',
      'start_job',
      'spawn ffprobe /rec/b.mkv',
      'start_job',
      'export',
      'export done',
      'window.close',
    ]);
    expect(sources).toEqual(['', '']);
    expect(loads).toEqual([mediaUrl(app.inputs.credentials!, '/rec/b.mkv')]);
    expect(shell.jobRequests.map((r) => r.videoWidth)).toEqual([1280, 1280]);
    expect(app.inputs.list.map((i) => i.metadata)).toEqual([
      { duration: 90.5, videoWidth: 1280, videoHeight: 720 },
      { duration: 90.5, videoWidth: 1280, videoHeight: 720 },
    ]);
    expect(shell.jobRequests.map((r) => [r.inputVideo, r.outputFolder])).toEqual([
      ['/rec/a.mp4', '/out/'],
      ['/rec/b.mkv', '/out/'],
    ]);
    expect(app.clips.clips.map((c) => c.inputPath)).toEqual(['/rec/a.mp4', '/rec/b.mkv']);
    expect(exporter.exports).toBe(1);
    // Batch export also leaves clips.json with every clip's time.
    expect(JSON.parse(shell.files.get('/out/clips.json')!).map((c: { timestamp: string }) => c.timestamp)).toEqual(['00:00:04', '00:00:04']);
    // The clips were stored before the window closed.
    expect(JSON.parse(shell.storeData.get('clips')!)).toHaveLength(2);
  });
});
