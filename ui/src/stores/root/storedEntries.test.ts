// Stored lists with entries that do not read: each such entry is dropped with a
// log line and a notice, the rest loads.
import { describe, expect, it } from 'vitest';
import { makeApp, until } from '../../testing/app';
import { captureLog } from '../../testing/logCapture';

const clip = { start: 1, end: 3, type: 'kill', triggerTime: 2, inputPath: '/v/a.mp4' };
const series = { triggerId: 'score', inputPath: '/v/a.mp4', data: [{ time: 1, value: 3 }, { time: 2, value: null }] };

describe('stored lists with entries that do not read', () => {
  it.each([
    ['clips', [null, clip, { ...clip, start: '1' }, 7], (app: RootStore) => app.clips.clips, [clip], '3 of 4 stored clips'],
    ['inputs', [null, { path: '/v/a.mp4', metadata: null, progress: 'x' }, { path: 5 }], (app: RootStore) => app.inputs.inputs, [{ path: '/v/a.mp4' }], '2 of 3 stored inputs'],
    [
      'statTrackers',
      [series, null, { ...series, data: [null] }, { triggerId: 's', inputPath: 3, data: [] }],
      (app: RootStore) => app.series.series,
      [series],
      '3 of 4 stored stat-tracker series',
    ],
  ])('%s: drops what does not read, loads the rest and shows it', async (key, stored, loaded, expected, noticeStart) => {
    const { app, shell } = makeApp();
    shell.storeData.set(key, JSON.stringify(stored));
    const logs = captureLog();
    try {
      await app.start();
      await until(() => loaded(app).length === expected.length, `the readable ${key}`);
      expect(loaded(app)).toEqual(expected);
      expect(app.notices.texts).toHaveLength(1);
      expect(app.notices.texts[0]!.startsWith(noticeStart)).toBe(true);
      expect(logs.texts('error').some((l) => l.includes('Dropped') && l.includes('null'))).toBe(true);
    } finally {
      logs.stop();
    }
  });

  it.each(['clips', 'inputs', 'statTrackers'])('%s: a value that is not a list loads nothing and is shown', async (key) => {
    const { app, shell } = makeApp();
    shell.storeData.set(key, '{"not": "a list"}');
    await app.start();
    await until(() => app.notices.texts.length === 1, 'the notice');
    expect(app.notices.texts[0]).toContain('could not be read');
  });
});

type RootStore = ReturnType<typeof makeApp>['app'];
