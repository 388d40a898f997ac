import { afterEach, describe, expect, it } from 'vitest';
import { formatTimestamp } from '../../domain/clips/formatTimestamp';
import { makeStores, tick } from '../../testing/stores';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import type { Clip } from '../../domain/clips/clip';

let logs: CapturedLog;
afterEach(() => logs?.stop());

const trigger = (id: string, before = 2.5, after = 2.5) => ({ id, secondsBefore: before, secondsAfter: after });

async function withInput(duration: number | null = 60) {
  const stores = await makeStores();
  await stores.inputs.addInput({ path: '/v/x.mp4' });
  if (duration !== null) stores.video.load({ duration, videoWidth: 1280, videoHeight: 720 });
  logs?.stop();
  logs = captureLog();
  return stores;
}

const spans = (clips: readonly Clip[]) => clips.map((c) => [c.type, c.start, c.end]);

describe('formatTimestamp', () => {
  it.each([
    [0, '00:00:00'],
    [59.6, '00:01:00'],
    [3725.4, '01:02:05'],
    [90061, '25:01:01'],
    [12.5, '00:00:13'],
  ])('%s -> %s', (seconds, text) => expect(formatTimestamp(seconds)).toBe(text));
});

describe('addClip', () => {
  it.each([
    ['pads and clamps at the start', [], ['A', 1], [['A', 0, 3.5]]],
    ['clamps at the input duration', [], ['A', 59], [['A', 56.5, 60]]],
    ['grows an overlapping clip of the same trigger', [['A', 12.5]], ['A', 15.5], [['A', 10, 18]]],
    ['adds a clip of another trigger', [['A', 12.5]], ['B', 15.5], [['A', 10, 15], ['B', 13, 18]]],
    ['a candidate that begins before and ends inside does not match', [['A', 12.5]], ['A', 9.5], [['A', 10, 15], ['A', 7, 12]]],
    ['a clamped clip grows by the small difference', [['A', 2]], ['A', 2.2], [['A', 0, 4.7]]],
    ['a candidate inside changes no span, only the score', [['A', 12.5, 5, 5]], ['A', 12.5], [['A', 7.5, 17.5]]],
  ] as const)('%s', async (_name, existing, [type, time], expected) => {
    const { clips } = await withInput();
    for (const [t, at, before, after] of existing as readonly (readonly [string, number, number?, number?])[]) {
      clips.addClip(at, trigger(t, before, after), '/v/x.mp4');
    }
    const revision = clips.revision;
    clips.addClip(time, trigger(type), '/v/x.mp4');
    expect(spans(clips.clips)).toEqual(expected);
    // Every detection is published: the scores of the clips around it change.
    expect(clips.revision > revision).toBe(true);
    if (_name.startsWith('a candidate inside')) expect(clips.clips[0]!.score).toBe(2);
  });

  it('keeps the first trigger time when merging; stores the list after the event', async () => {
    const { clips, shell } = await withInput();
    clips.addClip(10, trigger('A'), '/v/x.mp4');
    clips.addClip(11, trigger('A'), '/v/x.mp4');
    expect(clips.clips[0]!.triggerTime).toBe(10);
    expect(shell.storeData.has('clips')).toBe(false);
    await tick();
    await clips.flush();
    expect(shell.storeData.get('clips')).toBe(
      JSON.stringify([{ start: 7.5, end: 13.5, type: 'A', triggerTime: 10, inputPath: '/v/x.mp4', score: 2 }], null, 2),
    );
  });

  it('without a known duration the end is not clamped', async () => {
    const { clips } = await withInput(null);
    clips.addClip(10, trigger('A'), '/v/x.mp4');
    expect(spans(clips.clips)).toEqual([['A', 7.5, 12.5]]);
  });
});

describe('clip selection', () => {
  it('selects the first clip under the position, prefers the playing clip, and stops a played clip at its end', async () => {
    const { clips, video, inputs } = await withInput();
    clips.addClip(10, trigger('A'), '/v/x.mp4'); // 7.5–12.5
    clips.addClip(12, trigger('B'), '/v/x.mp4'); // 9.5–14.5
    const [a, b] = clips.clips;
    video.present(11);
    expect(clips.selectedClip).toBe(a);
    clips.playClip(b!);
    expect([video.currentTime, video.paused, clips.playingClip]).toEqual([9.5, false, b]);
    video.present(11);
    expect(clips.selectedClip).toBe(b);
    video.present(14.6);
    expect([clips.selectedClip, clips.playingClip, video.paused]).toEqual([null, null, true]);
    clips.updateClipSelection(8);
    expect(clips.selectedClip).toBe(a);
    inputs.clearInputs();
    expect(clips.selectedClip).toBeNull();
  });

  it('plays a clip of another input after loading it; a removed input only warns', async () => {
    const { clips, video, inputs } = await withInput();
    await inputs.addInput({ path: '/v/y.mp4' });
    clips.addClip(20, trigger('A'), '/v/y.mp4');
    clips.addClip(30, trigger('A'), '/v/gone.mp4');
    const [onY, gone] = clips.clips;
    clips.playClip(onY!);
    expect(inputs.selected?.path).toBe('/v/y.mp4');
    expect(video.paused).toBe(true);
    video.load({ duration: 60, videoWidth: 1, videoHeight: 1 });
    expect([video.currentTime, video.paused]).toEqual([17.5, false]);
    clips.showTriggerFrame(gone!);
    expect(logs.texts('warn')).toEqual(['[clip] Input with path /v/gone.mp4 not found (probably removed)']);
  });

  it('clearClips empties clips and series', async () => {
    const { clips, series } = await withInput();
    clips.addClip(10, trigger('A'), '/v/x.mp4');
    series.appendStatPoint('s', '/v/x.mp4', { time: 1, value: 2 });
    clips.clearClips();
    expect([clips.clips.length, series.series.length]).toEqual([0, 0]);
  });
});

describe('clips.json', () => {
  it('writes every clip with its time stamp, two-space JSON', async () => {
    const { clips, shell } = await withInput();
    shell.dirs.add('/out');
    expect(await clips.writeClipsJson('/out/')).toEqual({ videoPath: '/out/clips.json' });
    expect(shell.files.get('/out/clips.json')).toBe('[]');
    clips.addClip(12.5, trigger('kill', 2.5, 2.5), '/v/x.mp4');
    await clips.writeClipsJson('/out/');
    expect(shell.files.get('/out/clips.json')).toBe(`[
  {
    "timestamp": "00:00:13",
    "type": "kill",
    "inputPath": "/v/x.mp4",
    "start": 10,
    "end": 15,
    "duration": 5,
    "triggerTime": 12.5,
    "score": 1
  }
]`);
    expect(logs.texts()).toContain('[clips] Wrote clips JSON to /out/clips.json');
  });

  it('reports a failed write as a result with the error', async () => {
    const { clips } = await withInput();
    const result = await clips.writeClipsJson('/nowhere/');
    expect(result.videoPath).toBe('/nowhere/clips.json');
    expect(result.error).toMatch(/No such file or directory/);
    expect(logs.texts('error')[0]).toBe('[clips] Error saving clips JSON to /nowhere/clips.json');
  });
});

describe('stored clips and series', () => {
  it.each([
    ['missing', null, 0],
    ['not JSON', '{', 0],
    ['a list', JSON.stringify([{ start: 1, end: 2, type: 'A', triggerTime: 1.5, inputPath: '/v/x.mp4' }]), 1],
  ])('clips: %s', async (_name, stored, count) => {
    const { shell, clips } = await makeStores();
    if (stored !== null) shell.storeData.set('clips', stored);
    await clips.load();
    expect(clips.clips).toHaveLength(count);
  });

  it('series: ordered by time, one per trigger and input, unreadable value logged', async () => {
    const { shell, series } = await makeStores();
    shell.storeData.set('statTrackers', 'nope');
    logs?.stop();
    logs = captureLog();
    await series.load();
    expect(logs.texts('error')[0]).toMatch(/^\[stat-trackers\] /);
    series.appendStatPoint('s', '/a', { time: 5, value: 3 });
    series.appendStatPoint('s', '/a', { time: 2, value: 1 });
    series.appendStatPoint('s', '/a', { time: 5, value: 4 });
    series.appendStatPoint('s', '/b', { time: 1, value: 9 });
    expect(series.series).toEqual([
      { triggerId: 's', inputPath: '/a', data: [{ time: 2, value: 1 }, { time: 5, value: 3 }, { time: 5, value: 4 }] },
      { triggerId: 's', inputPath: '/b', data: [{ time: 1, value: 9 }] },
    ]);
    series.clearStatSeries();
    await series.flush();
    expect(shell.storeData.get('statTrackers')).toBe('[]');
  });
});
