import { afterEach, describe, expect, it, vi } from 'vitest';
import { reaction } from 'mobx';
import { InputsStore, mediaUrl } from './inputsStore';
import { PlayerStore } from './player';
import { createFakeShell } from '../../shell/fake';
import { FakeVideo } from '../../testing/fakeVideo';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import { NoticeBoard } from '../notices/noticeBoard';

let logs: CapturedLog;
afterEach(() => logs?.stop());

async function setup({ element = true, credentials = true } = {}) {
  const shell = createFakeShell({ port: 4567, token: 'T0K' });
  const player = new PlayerStore();
  const video = new FakeVideo();
  if (element) player.attach(video);
  const notices = new NoticeBoard();
  const inputs = new InputsStore(shell, player, notices);
  if (credentials) await inputs.fetchCredentials();
  logs?.stop();
  logs = captureLog();
  return { shell, player, video, inputs, notices };
}

describe('inputs store', () => {
  it('adds valid videos once, refuses other extensions, selects and loads the first', async () => {
    const { shell, inputs, video } = await setup();
    for (const path of ['/v/a.mp4', '/v/a.mp4', '/v/b.MP4', '/v/c.txt', '/v/d.mkv']) await inputs.addInput({ path });
    expect(inputs.inputs.map((i) => i.path)).toEqual(['/v/a.mp4', '/v/d.mkv']);
    expect(logs.texts('error')).toEqual(['[inputs] /v/b.MP4 has invalid extension', '[inputs] /v/c.txt has invalid extension']);
    expect(logs.texts('warn')).toEqual(['[inputs] /v/a.mp4 already added; skipping']);
    expect(inputs.selected?.path).toBe('/v/a.mp4');
    expect(video.src).toBe('http://localhost:4567//v/a.mp4?access_token=T0K');
    await inputs.flush();
    expect(JSON.parse(shell.storeData.get('inputs')!)).toEqual([{ path: '/v/a.mp4' }, { path: '/v/d.mkv' }]);
    expect(shell.storeData.get('inputs')).toContain('\n  {\n    "path"');
  });

  it('the selected duration follows metadata learned while it is observed', async () => {
    const { inputs } = await setup();
    await inputs.addInput({ path: '/v/a.mp4', metadata: { duration: 120, videoWidth: 320, videoHeight: 180 } });
    const seen: number[] = [];
    const stop = reaction(() => inputs.selectedDuration, (d) => seen.push(d), { fireImmediately: true });
    // Metadata is set in place and published, as a probe or a loaded video does.
    inputs.selected!.metadata = { duration: 600, videoWidth: 1920, videoHeight: 1080 };
    inputs.publish();
    stop();
    expect(seen).toEqual([120, 600]);
  });

  it('two quick adds of one path give one input', async () => {
    const { inputs } = await setup();
    await Promise.all([inputs.addInput({ path: '/v/a.mp4' }), inputs.addInput({ path: '/v/a.mp4' })]);
    expect(inputs.inputs).toHaveLength(1);
  });

  it('adds the videos directly inside a folder', async () => {
    const { shell, inputs } = await setup();
    for (const f of ['a.mp4', 'b.txt', 'sub/c.mp4', 'e.webm']) shell.files.set(`/rec/${f}`, '');
    await inputs.addInput({ path: '/rec' });
    expect(inputs.inputs.map((i) => i.path)).toEqual(['/rec/a.mp4', '/rec/e.webm']);
    expect(logs.texts('error')).toEqual(['[inputs] /rec/sub has no extension; skipping']);
    await inputs.addInput({ path: '/missing' });
    expect(logs.texts('error')[1]).toMatch(/^\[inputs\] Could not list \/missing:/);
  });

  it('tells the user what was not added and why: a path that is not there, a folder without videos, a file that is no video', async () => {
    const { shell, inputs, notices } = await setup();
    shell.files.set('/notes/todo.txt', '');
    // what a file dialog hands back for a typed name it completed halfway
    await inputs.addInput({ path: '/v/funnyboat-' });
    await inputs.addInput({ path: '/notes' });
    await inputs.addInput({ path: '/notes/todo.txt' });
    expect(inputs.inputs).toEqual([]);
    expect(notices.texts).toEqual([
      expect.stringMatching(/^Nothing was added from "\/v\/funnyboat-": .+/),
      'Nothing was added from the folder "/notes": it holds no video files.',
      '"todo.txt" was not added: a video\'s name must end in .flv, .mp4, .m3u8, .ts, .3gp, .mov, .avi, .wmv, .mkv, .webm (in lower case).',
    ]);
  });

  it.each([
    ['no video element', { element: false, credentials: true }, '[input] No video element'],
    ['no credentials', { element: true, credentials: false }, '[input] No localhost credentials'],
  ])('selecting with %s warns and still selects', async (_name, options, warning) => {
    const { inputs } = await setup(options);
    await inputs.addInput({ path: '/v/a.mp4' });
    expect(inputs.selected?.path).toBe('/v/a.mp4');
    expect(inputs.loadedVideoPath).toBe('/v/a.mp4');
    expect(logs.texts('warn')).toEqual([warning]);
  });

  it('removing the selected input empties the player; removing another does not', async () => {
    const { inputs, video } = await setup();
    await inputs.addInput({ path: '/v/a.mp4' });
    await inputs.addInput({ path: '/v/b.mp4' });
    inputs.removeInput(inputs.inputs[1]!);
    expect(video.src).not.toBe('');
    inputs.removeInput(inputs.inputs[0]!);
    expect(video.src).toBe('');
    expect(inputs.selected).toBeNull();
  });

  it('probes the frame size of a video the player has not measured; an unreadable one is logged and left unknown', async () => {
    const { shell, inputs } = await setup();
    await inputs.addInput({ path: '/v/a.mp4' });
    await inputs.addInput({ path: '/v/bad.mp4' });
    const rotated = { streams: [{ codec_type: 'video', width: 1920, height: 1080, r_frame_rate: '30/1', side_data_list: [{ rotation: -90 }] }], format: { duration: '12.5' } };
    shell.processHandler = (_program, args) =>
      args.at(-1) === '/v/a.mp4'
        ? { code: 0, stdout: [JSON.stringify(rotated)] }
        : { code: 1, lines: ['/v/bad.mp4: Invalid data found when processing input'] };
    const [good, bad] = inputs.inputs;
    expect(await inputs.probeMetadata(good!)).toBe(true);
    expect(good!.metadata).toEqual({ duration: 12.5, videoWidth: 1080, videoHeight: 1920 });
    expect(await inputs.probeMetadata(bad!)).toBe(false);
    expect(bad!.metadata).toBeUndefined();
    expect(logs.texts('warn')).toEqual(['[inputs] Could not read the video size: Cannot read /v/bad.mp4: /v/bad.mp4: Invalid data found when processing input']);
    const spawned = shell.calls.length;
    expect(await inputs.probeMetadata(good!)).toBe(true);
    expect(shell.calls.length).toBe(spawned);
  });

  it('restores stored records with their progress and metadata; a bad value restores nothing', async () => {
    const { shell, inputs } = await setup();
    const meta = { duration: 60, videoWidth: 1280, videoHeight: 720 };
    shell.storeData.set('inputs', JSON.stringify([{ path: '/v/a.mp4', progress: 100, metadata: meta }, { path: '/v/b.mp4' }]));
    await inputs.restoreInputs();
    expect(inputs.inputs).toEqual([{ path: '/v/a.mp4', progress: 100, metadata: meta }, { path: '/v/b.mp4' }]);
    const other = await setup();
    other.shell.storeData.set('inputs', '{oops');
    await other.inputs.restoreInputs();
    expect(other.inputs.inputs).toEqual([]);
    expect(logs.texts('error')[0]).toMatch(/^\[inputs\] Could not restore the inputs:/);
  });

  it('records the loaded video as the selected input metadata', async () => {
    const { inputs, video, player } = await setup();
    video.load({ duration: 12, videoWidth: 640, videoHeight: 360 });
    expect(logs.texts('warn')).toEqual(['[video] Video loaded without selected input (how?)']);
    expect(player.videoWidth).toBe(640);
    await inputs.addInput({ path: '/v/a.mp4' });
    video.load({ duration: 30, videoWidth: 1280, videoHeight: 720 });
    expect(inputs.selected?.metadata).toEqual({ duration: 30, videoWidth: 1280, videoHeight: 720 });
    expect(inputs.selectedDuration).toBe(30);
  });
});

describe('progress redraws', () => {
  afterEach(() => vi.useRealTimers());

  it.each([250, 1000])('follow every change at most every %i ms, and the last change and 100 % always land', async (interval) => {
    const { inputs } = await setup();
    if (interval !== 250) inputs.progressRedrawMs = () => interval;
    await inputs.addInput({ path: '/v/a.mp4' });
    const input = inputs.inputs[0]!;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const seen: number[] = [];
    const stop = reaction(() => inputs.progressRevision, () => seen.push(input.progress ?? 0));
    for (let p = 1; p <= 30; p++) {
      inputs.setProgress(input, p); // a result every 20 ms
      vi.advanceTimersByTime(20);
    }
    expect(input.progress).toBe(30);
    expect(seen.length).toBeLessThanOrEqual(Math.floor(600 / interval) + 1);
    vi.advanceTimersByTime(interval);
    expect(seen.at(-1)).toBe(30);
    inputs.setProgress(input, 100);
    expect(seen.at(-1)).toBe(100);
    stop();
  });
});

describe('player', () => {
  it('steps frames with "," and ".", pausing, and ignores keys typed into text fields', async () => {
    const { player, video } = await setup();
    video.currentTime = 10;
    video.paused = false;
    for (let i = 0; i < 3; i++) player.handleKey({ key: '.', target: { tagName: 'DIV' } });
    expect(video.currentTime).toBeCloseTo(10.05, 9);
    expect(video.paused).toBe(true);
    expect(player.handleKey({ key: ',', target: { tagName: 'INPUT' } })).toBe(false);
    expect(player.handleKey({ key: ',', target: { tagName: 'textarea' } })).toBe(false);
    expect(video.currentTime).toBeCloseTo(10.05, 9);
  });

  it.each([
    ['a checkbox', true, { tagName: 'INPUT', type: 'checkbox' }],
    ['a radio button', true, { tagName: 'INPUT', type: 'radio' }],
    ['a button', true, { tagName: 'BUTTON' }],
    ['a select', true, { tagName: 'SELECT' }],
    ['a number field', false, { tagName: 'INPUT', type: 'number' }],
    ['a text field', false, { tagName: 'INPUT', type: 'text' }],
    ['a search field', false, { tagName: 'INPUT', type: 'search' }],
    ['editable content', false, { tagName: 'DIV', isContentEditable: true }],
  ])('"." with focus on %s steps a frame: %s', async (_name, steps, target) => {
    const { player, video } = await setup();
    video.currentTime = 10;
    expect(player.handleKey({ key: '.', target })).toBe(steps);
    expect(video.currentTime).toBeCloseTo(steps ? 10 + 1 / 60 : 10, 9);
  });

  it('never loads an element without a source; unloading a video asks for a fresh element, which gets the next one', () => {
    const player = new PlayerStore();
    const first = new FakeVideo();
    const unloads = vi.spyOn(first, 'load');
    let renewals = 0;
    player.attach(first, () => renewals++);
    player.setSource(null);
    expect([unloads.mock.calls.length, renewals]).toEqual([0, 0]);

    player.setSource('http://localhost/a.mp4');
    player.setSource(null);
    expect([first.src, unloads.mock.calls.length, renewals]).toEqual(['', 1, 1]);
    player.setSource('http://localhost/b.mp4');
    expect(first.src).toBe('');

    const second = new FakeVideo();
    player.attach(second, () => renewals++);
    player.setSource('http://localhost/b.mp4');
    expect([second.src, renewals]).toEqual(['http://localhost/b.mp4', 1]);
  });

  it('a seek asked while no element is usable reaches the next element attached', () => {
    const player = new PlayerStore();
    player.seek(12);
    const first = new FakeVideo();
    player.attach(first, () => undefined);
    expect([first.currentTime, first.paused]).toEqual([12, true]);

    player.setSource('http://localhost/a.mp4');
    player.setSource(null); // unloading asks for a fresh element
    player.seek(3);
    expect(first.currentTime).toBe(12);
    const second = new FakeVideo();
    player.attach(second, () => undefined);
    expect(second.currentTime).toBe(3);
  });

  it('seek logs, moves and pauses', async () => {
    const { player, video } = await setup();
    video.paused = false;
    player.seek(42.5);
    expect([video.currentTime, video.paused]).toEqual([42.5, true]);
    expect(logs.texts()).toEqual(['[video] goto t=42.5']);
  });
});

describe('mediaUrl', () => {
  it.each([
    ['/v/a.mp4', 'http://localhost:7//v/a.mp4?access_token=tk'],
    ['/v/my clip #1?.mp4', 'http://localhost:7//v/my%2520clip%2520%25231%253F.mp4?access_token=tk'],
    ['/v/100%.mp4', 'http://localhost:7//v/100%2525.mp4?access_token=tk'],
  ])('%s', (path, url) => {
    expect(mediaUrl({ port: 7, accessToken: 'tk' }, path)).toBe(url);
  });
});
