// Streak conditions and scores: which detections make a streak clip, how far
// it spans, what each clip scores, and that the configuration keeps both keys.
import { describe, expect, it } from 'vitest';
import { StreakTracker, readStreakCondition } from '../../domain/clips/streak';
import { triggerFromJson, triggerToJson } from '../../domain';
import { makeStores } from '../../testing/stores';

const INPUT = '/games/match.mp4';

async function detect(triggers: object[], results: [string, number, unknown][], samplesPerSecond = 10) {
  const stores = await makeStores({ configs: [{ id: 'g', title: 'G', triggers }], selected: 'g' });
  await stores.inputs.addInput({ path: INPUT });
  stores.video.load({ duration: 120, videoWidth: 1280, videoHeight: 720 });
  const input = stores.inputs.selected!;
  stores.detector.resetStatMatches(samplesPerSecond);
  for (const [triggerId, timestamp, value] of results) stores.detector.detectClips({ triggerId, timestamp, value }, input);
  stores.detector.endInput(); // the job's done: a stat reading still held for later readings is judged
  return stores;
}

const kill = (extra: object = {}) => ({ id: 'kill', title: 'Kill', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'kill' }, ...extra });
const rows = (clips: readonly { type: string; start: number; end: number; streak?: number; score?: number }[]) =>
  clips.map((c) => [c.type, +c.start.toFixed(3), +c.end.toFixed(3), c.streak ?? null, c.score]);

describe('StreakTracker', () => {
  it.each([
    ['a pair within the window', 2, 5, [40, 41.9], [[40, 41.9, 2]]],
    ['a pair too far apart', 2, 5, [40, 45.1], []],
    ['a lone detection', 2, 5, [10], []],
    ['overlapping windows are one streak', 2, 5, [0, 4, 8, 12], [[0, 12, 4]]],
    ['three within five seconds', 3, 5, [0, 2, 4, 20, 21], [[0, 4, 3]]],
    ['three spread wider than the window are none', 3, 5, [0, 4, 8], []],
    ['a detection between windows joins when a later window reaches back', 3, 5, [0, 1, 2, 6, 8, 9], [[0, 9, 6]]],
    ['two separate streaks', 2, 3, [1, 2, 10, 12], [[1, 2, 2], [10, 12, 2]]],
  ])('%s', (_name, count, within, times, expected) => {
    const tracker = new StreakTracker({ count, within });
    const seen = new Set<object>();
    const streaks: { first: number; last: number; count: number }[] = [];
    for (const t of times) {
      const streak = tracker.add(t);
      if (streak && !seen.has(streak)) {
        seen.add(streak);
        streaks.push(streak);
      }
    }
    expect(streaks.map((s) => [s.first, s.last, s.count])).toEqual(expected);
  });

  it.each([
    [{ count: 2, within: 5 }, { count: 2, within: 5 }],
    [{ count: 1, within: 5 }, null],
    [{ count: 2.5, within: 5 }, null],
    [{ count: 2, within: 0 }, null],
    [{ count: '2', within: 5 }, null],
    [null, null],
  ])('reads %j as %j', (stored, read) => expect(readStreakCondition(stored)).toEqual(read));
});

describe('streak clips', () => {
  it('one clip spans a double kill with the padding and says ×2; a lone kill makes none', async () => {
    const { clips } = await detect([kill({ streak: { count: 2, within: 5 }, secondsBefore: 2, secondsAfter: 3 })], [
      ['kill', 10, 'KILL'],
      ['kill', 40, 'KILL'],
      ['kill', 41.9, 'KILL'],
    ]);
    expect(rows(clips.clips)).toEqual([['kill', 38, 44.9, 2, 2]]);
  });

  it('a notice seen in consecutive samples is one result', async () => {
    // 10 samples a second: 40.0–40.3 is one notice, 41.9–42.1 the next.
    const { clips } = await detect([kill({ streak: { count: 2, within: 5 } })], [
      ['kill', 40, 'KILL'], ['kill', 40.1, 'KILL'], ['kill', 40.2, 'KILL'], ['kill', 40.3, 'KILL'],
      ['kill', 41.9, 'KILL'], ['kill', 42, 'KILL'], ['kill', 42.1, 'KILL'],
    ]);
    expect(rows(clips.clips)).toEqual([['kill', 37.5, 44.4, 2, 2]]);
  });

  it('a triple grows the same clip', async () => {
    const { clips } = await detect([kill({ streak: { count: 2, within: 5 } })], [
      ['kill', 40, 'KILL'], ['kill', 41.9, 'KILL'], ['kill', 45, 'KILL'],
    ]);
    expect(rows(clips.clips)).toEqual([['kill', 37.5, 47.5, 3, 3]]);
  });
});

describe('scores', () => {
  it('a clip scores every detection inside it, weighted by its trigger, a stat change by its size', async () => {
    const headshot = { id: 'head', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'head' }, weight: 3, secondsBefore: 1, secondsAfter: 1 };
    const score = {
      id: 'score',
      ai: { type: 'ocr' },
      weight: 0.5,
      secondsBefore: 1,
      secondsAfter: 1,
      parser: { type: 'stat-tracker', regex: '\\d+', clipCondition: { when: 'stat-increases-by', value: 1 } },
    };
    const { clips } = await detect([kill({ secondsBefore: 2, secondsAfter: 2 }), headshot, score], [
      ['score', 1, '10'],
      ['kill', 20, 'KILL'],
      ['head', 21, 'HEAD'],
      ['score', 21.5, '14'],
      // a stat tracker reads every sample: the next two bear the rise out
      ['score', 22, '14'],
      ['score', 22.5, '14'],
      ['kill', 60, 'KILL'],
    ]);
    // The kill at 20 (1) holds the headshot (3) and a rise of 4 at weight 0.5 (2).
    expect(rows(clips.clips)).toEqual([
      ['kill', 18, 22, null, 6],
      ['head', 20, 22, null, 6],
      ['score', 20.5, 22.5, null, 5],
      ['kill', 58, 62, null, 1],
    ]);
  });

  it('a trimmed clip scores what is left inside it', async () => {
    const { clips } = await detect([kill({ secondsBefore: 5, secondsAfter: 5 })], [
      ['kill', 20, 'KILL'],
      ['kill', 23, 'KILL'],
    ]);
    const [clip] = clips.clips;
    expect(clip!.score).toBe(2);
    clip!.end = 21;
    clips.updateClip(clip!);
    expect(clips.clips[0]!.score).toBe(1);
  });
});

describe('configuration keys', () => {
  it('a trigger keeps weight and streak through reading and writing; files without them load unchanged', () => {
    const plain = { id: 'k', title: 'K' };
    expect(Object.keys(triggerToJson(triggerFromJson(plain)))).not.toContain('streak');
    const t = triggerFromJson({ ...plain, weight: 2, streak: { count: 3, within: 4 }, linkedTo: 'x' });
    expect([t.weight, t.streak]).toEqual([2, { count: 3, within: 4 }]);
    const written = triggerToJson(t);
    expect([written.weight, written.streak, written.linkedTo]).toEqual([2, { count: 3, within: 4 }, 'x']);
    expect(triggerFromJson(plain).weight).toBe(1);
    expect(triggerFromJson({ ...plain, weight: -1 }).weight).toBe(1);
  });
});
