import { afterEach, describe, expect, it } from 'vitest';
import { makeStores } from '../../testing/stores';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import { DETECTION_BANNER } from './banner';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import realScore from './fixtures/openarena-dm4-score.json';
import boatScore from './fixtures/funnyboat-endless-score.json';
import oneFieldScore from './fixtures/oneisenough-field-score.json';
import oneHeldBackScore from './fixtures/oneisenough-heldback-score.json';
import seahorseGlyphsScore from './fixtures/seahorse-jungle-glyphs-score.json';

let logs: CapturedLog;
afterEach(() => logs?.stop());

const INPUT = '/games/round 1.mp4';

async function detectorWith(triggers: object[]) {
  const stores = await makeStores({ configs: [{ id: 'g', title: 'G', triggers }], selected: 'g' });
  await stores.inputs.addInput({ path: INPUT });
  stores.video.load({ duration: 300, videoWidth: 1280, videoHeight: 720 });
  logs?.stop();
  logs = captureLog();
  const input = stores.inputs.selected!;
  const run = (triggerId: string, timestamp: number, value: unknown) => stores.detector.detectClips({ triggerId, timestamp, value }, input);
  return { ...stores, run, input };
}

const statTracker = (when: string, value: number, matchesRequired?: number) => ({
  id: 'score',
  ai: { type: 'ocr' },
  secondsBefore: 0.5,
  secondsAfter: 0.5,
  parser: { type: 'stat-tracker', regex: '\\d+', clipCondition: { when, value } },
  ...(matchesRequired === undefined ? {} : { matchesRequired }),
});

describe('detectClips', () => {
  it.each([
    ['OCR text matching the pattern', { id: 'k', ai: { type: 'ocr' }, parser: { type: 'regex', regex: '[kK][1iIlL]{1,3}' } }, 'Kill', 1],
    ['OCR empty text', { id: 'k', ai: { type: 'ocr' }, parser: { type: 'regex', regex: '[kK][1iIlL]{1,3}' } }, '', 0],
    ['OCR with the base parser accepts any text', { id: 'k', ai: { type: 'ocr' } }, 'anything', 1],
    ['the backend name "tesseract" reads text too', { id: 'k', ai: { type: 'tesseract' } }, 'x', 1],
    ['boolean true', { id: 'k', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'never-there' } }, true, 1],
    ['classifier class 0', { id: 'k', ai: { type: 'tensorflow' } }, 0, 1],
    ['classifier class 1', { id: 'k', ai: { type: 'tensorflow' } }, 1, 0],
    ['classifier text is not a class', { id: 'k', ai: { type: 'tensorflow' } }, '0', 0],
    ['a linked trigger of any recognizer', { id: 'k', linkedTo: 'p', ai: { type: 'tensorflow' }, parser: { type: 'regex', regex: 'boss' } }, 'BOSS down', 1],
  ])('%s', async (_name, trigger, value, clipCount) => {
    const { run, clips } = await detectorWith([trigger]);
    run('k', 42, value);
    expect(clips.clips.map((c) => [c.type, c.triggerTime, c.start, c.end])).toEqual(clipCount ? [['k', 42, 39.5, 44.5]] : []);
    if (clipCount) {
      expect(logs.texts().slice(0, 6)).toEqual([...DETECTION_BANNER]);
      expect(logs.texts()[6]).toBe('[quilldrake] k @ 42s from round 1.mp4');
    } else {
      expect(logs.texts()).toEqual([]);
    }
  });

  it('an unknown trigger id only warns', async () => {
    const { run, clips } = await detectorWith([{ id: 'k' }]);
    run('gone', 1, 'x');
    expect(logs.texts()).toEqual(['[quilldrake] could not find trigger: gone']);
    expect(clips.clips).toEqual([]);
  });

  it.each([
    ['increases by 1, two readings to confirm', statTracker('stat-increases-by', 1, 2), [3, 3, 4, 4, 4, 6, 6], [13, 16], [[11, 3], [13, 4], [16, 6]]],
    ['a change from 0 never clips', statTracker('stat-increases-by', 1, 2), [0, 0, 1, 1], [], [[11, 0], [13, 1]]],
    ['decreases by 2: 10 to 7 clips', statTracker('stat-decreases-by', 2), [10, 7], [11], [[10, 10], [11, 7]]],
    ['decreases by 2: 10 to 9 does not', statTracker('stat-decreases-by', 2), [10, 9], [], [[10, 10], [11, 9]]],
    ['decreases by 2: 10 to 12 does not', statTracker('stat-decreases-by', 2), [10, 12], [], [[10, 10], [11, 12]]],
    ['without matchesRequired one reading confirms', statTracker('stat-increases-by', 1), [5, 5, 6], [12], [[10, 5], [12, 6]]],
  ])('stat tracker: %s', async (_name, trigger, readings, clipTimes, points) => {
    const { run, clips, series, input, detector } = await detectorWith([trigger]);
    readings.forEach((value, i) => run('score', 10 + i, `SCORE ${value}`));
    detector.endInput(); // the job's done: a last changed reading has no next neighbour to wait for
    expect(clips.clips.map((c) => c.triggerTime)).toEqual(clipTimes);
    expect(series.find('score', input.path)?.data.map((p) => [p.time, p.value])).toEqual(points);
  });

  it('stat tracker reads the first match, case-sensitively, and ignores text without one', async () => {
    const trigger = { id: 'score', ai: { type: 'ocr' }, parser: { type: 'stat-tracker', regex: 'K\\d+' } };
    const { run, series, input } = await detectorWith([trigger]);
    run('score', 1, 'kills k12');
    expect(series.find('score', input.path)).toBeUndefined();
    run('score', 2, 'KILLS K12 K7');
    // "K12" reads as not-a-number (no leading digits): confirmed, but never clips.
    expect(series.find('score', input.path)?.data).toEqual([{ time: 2, value: NaN }]);
    const plain = await detectorWith([{ ...trigger, parser: { type: 'stat-tracker', regex: '\\d+' } }]);
    plain.run('score', 3, 'Score: 12');
    plain.run('score', 4, 'no digits');
    expect(plain.series.find('score', plain.input.path)?.data).toEqual([{ time: 3, value: 12 }]);
  });

  it('a stat tracker result that is not text throws for the caller to report', async () => {
    const { run } = await detectorWith([statTracker('always', 0)]);
    expect(() => run('score', 1, 7)).toThrow('Stat Tracker response value must be a string');
  });

  it('resetStatMatches starts each input fresh', async () => {
    const { run, detector, series, input } = await detectorWith([statTracker('stat-increases-by', 1, 2)]);
    run('score', 1, '5');
    detector.resetStatMatches();
    run('score', 2, '5');
    expect(series.find('score', input.path)).toBeUndefined();
    run('score', 3, '5');
    expect(series.find('score', input.path)?.data).toEqual([{ time: 3, value: 5 }]);
  });
});

// A HUD score as the OCR engine read it on consecutive samples (one sample a
// second from 10 s), with its word confidence; readings of a 7-digit score
// over a moving background.
const SCORE = (trust: object = {}) => ({ ...statTracker('stat-increases-by', 100), ...trust });
type Read = [text: string, confidence: number | null];

describe('stat tracker trust', () => {
  it.each<[string, object, Read[], number[], Array<[number, number]>, Array<[number, string]>]>([
    [
      'a lone misread is ignored by default, the real change after it still clips at its own time',
      SCORE(),
      [['0025800', 0.93], ['6025800', 0.71], ['0025800', 0.9], ['0026000', 0.92], ['0026000', 0.91]],
      [13],
      [[10, 25800], [13, 26000]],
      [[11, 'lone-jump']],
    ],
    [
      'a lone misread downwards too',
      SCORE(),
      [['0025800', 0.9], ['0023800', 0.6], ['0025800', 0.9]],
      [],
      [[10, 25800]],
      [[11, 'lone-jump']],
    ],
    [
      'a score rising every sample is never a lone jump',
      SCORE(),
      [['0025800', 0.9], ['0026000', 0.9], ['0026300', 0.9], ['0026700', 0.9]],
      [11], // the clips at 11, 12 and 13 touch and merge into one
      [[10, 25800], [11, 26000], [12, 26300], [13, 26700]],
      [],
    ],
    [
      'switched off, the misread reaches the graph and clips',
      SCORE({ ignoreLoneJumps: false }),
      [['0025800', 0.9], ['6025800', 0.71], ['0025800', 0.9]],
      [11],
      [[10, 25800], [11, 6025800], [12, 25800]],
      [],
    ],
    [
      'a jump within the amount counts',
      SCORE({ jumpAmount: 500 }),
      [['0025800', 0.9], ['0026200', 0.9], ['0025800', 0.9]],
      [11],
      [[10, 25800], [11, 26200], [12, 25800]],
      [],
    ],
    [
      'a reading rated below the floor is ignored and is nobody\'s neighbour',
      SCORE({ minConfidence: 0.6 }),
      [['0025800', 0.9], ['6025800', 0.41], ['0026000', 0.9], ['0026000', 0.9]],
      [12],
      [[10, 25800], [12, 26000]],
      [[11, 'low-confidence']],
    ],
    [
      'without a confidence a reading is never ignored for it',
      SCORE({ minConfidence: 0.6 }),
      [['0025800', null], ['0026000', null]],
      [11],
      [[10, 25800], [11, 26000]],
      [],
    ],
    [
      'a number partly covered (101 read as 11, three samples in a row) is ignored; the real change after it counts',
      SCORE(),
      [['101', 0.9], ['11', 0.8], ['11', 0.8], ['11', 0.8], ['204', 0.9], ['204', 0.9], ['204', 0.9]],
      [14],
      [[10, 101], [14, 204]],
      [[11, 'partial'], [12, 'partial'], [13, 'partial']],
    ],
    [
      'a partial reading confirmed by the three after it is a real value (a score reset to 0)',
      SCORE(),
      [['1150', 0.9], ['0', 0.9], ['0', 0.9], ['0', 0.9], ['0', 0.9], ['250', 0.9]],
      [], // a change from 0 never clips
      [[10, 1150], [11, 0], [15, 250]],
      [],
    ],
    [
      'partial readings of different lengths do not confirm each other; at the end of the input the last counts',
      SCORE(),
      [['917', 0.9], ['17', 0.9], ['7', 0.9], ['17', 0.9], ['7', 0.9]],
      [],
      [[10, 917], [14, 7]],
      [[11, 'partial'], [12, 'partial'], [13, 'partial']],
    ],
    [
      'switched off, the covered number reaches the graph',
      SCORE({ ignorePartialReadings: false, ignoreLoneJumps: false }),
      [['1101', 0.9], ['11', 0.8], ['1101', 0.9]],
      [12],
      [[10, 1101], [11, 11], [12, 1101]],
      [],
    ],
    [
      'two readings to confirm and lone jumps ignored together',
      SCORE({ matchesRequired: 2 }),
      [['0025800', 0.9], ['0025800', 0.9], ['6025800', 0.7], ['0025800', 0.9], ['0026000', 0.9], ['0026000', 0.9]],
      [15],
      [[11, 25800], [15, 26000]],
      [[12, 'lone-jump']],
    ],
  ])('%s', async (_name, trigger, reads, clipTimes, points, ignored) => {
    const { detector, clips, series, input } = await detectorWith([trigger]);
    reads.forEach(([text, confidence], i) => detector.detectClips({ triggerId: 'score', timestamp: 10 + i, value: text, confidence }, input));
    detector.endInput();
    const s = series.find('score', input.path);
    expect(clips.clips.map((c) => c.triggerTime)).toEqual(clipTimes);
    expect(s?.data.map((p) => [p.time, p.value])).toEqual(points);
    expect((s?.ignored ?? []).map((r) => [r.time, r.reason])).toEqual(ignored);
  });

  it('a changed reading waits for the next two, an unchanged one counts at once', async () => {
    const { detector, series, input } = await detectorWith([SCORE()]);
    const read = (t: number, text: string) => detector.detectClips({ triggerId: 'score', timestamp: t, value: text }, input);
    const points = () => series.find('score', input.path)?.data.map((p) => [p.time, p.value]);
    read(10, '0025800');
    expect(points()).toEqual([[10, 25800]]);
    read(11, '0026000');
    read(12, '0026000');
    expect(points()).toEqual([[10, 25800]]);
    read(13, '0026000');
    // counted at its own time
    expect(points()).toEqual([[10, 25800], [11, 26000]]);
    expect(series.find('score', input.path)?.ignored).toBeUndefined();
  });

  it('a misread right after a real change takes neither the change down nor reaches the graph', async () => {
    const { detector, series, input } = await detectorWith([SCORE()]);
    // real: 249, 265, 265, 297 (a score running up); read: 260 for one sample after the 265
    const reads = ['Score: 249', 'Score: 265', 'Score: 260', 'Score: 265', 'Score: 297', 'Score: 310'];
    reads.forEach((text, i) => detector.detectClips({ triggerId: 'score', timestamp: 27 + i / 2, value: text }, input));
    detector.endInput();
    const s = series.find('score', input.path)!;
    expect(s.data.map((p) => p.value)).toEqual([249, 265, 297, 310]);
    expect(s.ignored?.map((r) => [r.time, r.value])).toEqual([[28, 260]]);
  });

  it('the ignored reading keeps why: its neighbours or its confidence', async () => {
    const { detector, series, input } = await detectorWith([SCORE({ minConfidence: 0.5 })]);
    const reads: Read[] = [['0025800', 0.9], ['0025800', 0.2], ['6025800', 0.8], ['0025800', 0.9], ['0025800', 0.9]];
    reads.forEach(([text, confidence], i) => detector.detectClips({ triggerId: 'score', timestamp: 10 + i, value: text, confidence }, input));
    expect(series.find('score', input.path)?.ignored).toEqual([
      { time: 11, value: 25800, reason: 'low-confidence', confidence: 0.2 },
      { time: 12, value: 6025800, reason: 'lone-jump', confidence: 0.8, neighbours: [25800, 25800] },
    ]);
  });
});

// The shipped OpenArena configuration's score trigger on the results quilldrake-job
// read from a real recording: frags 1 to 10, then 9 after a suicide; the 2 is on
// screen for one second (two samples).
const OPENARENA = JSON.parse(readFileSync(join(import.meta.dirname, '../../../../default-configs/openarena.json'), 'utf8')) as { triggers: Array<{ id: string }> };
const OA_SCORE = OPENARENA.triggers.find((t) => t.id === 'score')!;
const OA_SEQUENCE = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 9];
type RealResult = [timestamp: number, value: string, confidence: number | null];

describe('stat tracker trust on a real recording\'s stored results', () => {
  const replaced = (at: number, value: string, confidence: number | null = 0.7) =>
    (realScore.results as RealResult[]).map((r): RealResult => (r[0] === at ? [at, value, confidence] : r));
  it.each<[string, object, RealResult[], Array<[number, number]>]>([
    ['as read: every real change counts, the 2 held for two samples and the drop after a suicide included', {}, realScore.results as RealResult[], []],
    ['a lone 7-digit misread in the middle of a run of 5s is ignored', {}, replaced(30, '6025800'), [[30, 6025800]]],
    ['a lone misread one up (6 for a 5) is ignored too', {}, replaced(30, '6\n'), [[30, 6]]],
    ['a confidence floor of 60 % ignores the one reading rated 49 %, and changes nothing else', { minConfidence: 0.6 }, realScore.results as RealResult[], [[66.5, 9]]],
  ])('%s', async (_name, trust, results, ignored) => {
    const { detector, series, clips, input } = await detectorWith([{ ...OA_SCORE, ...trust }]);
    for (const [timestamp, value, confidence] of results) detector.detectClips({ triggerId: 'score', timestamp, value, confidence }, input);
    detector.endInput();
    const s = series.find('score', input.path)!;
    expect(s.data.map((p) => p.value)).toEqual(OA_SEQUENCE);
    expect((s.ignored ?? []).map((r) => [r.time, r.value])).toEqual(ignored);
    // one clip per increase (merged where they overlap), none for the drop
    expect(clips.clips.length).toBeGreaterThan(0);
    expect(clips.clips.every((c) => c.triggerTime < 55)).toBe(true);
    // nothing happened at 30 s
    expect(clips.clips.some((c) => c.start <= 30 && 30 <= c.end)).toBe(false);
  });

  it('switched off, the same lone misread reaches the graph and makes a clip', async () => {
    const { detector, series, clips, input } = await detectorWith([{ ...OA_SCORE, ignoreLoneJumps: false, matchesRequired: 1 }]);
    for (const [timestamp, value, confidence] of replaced(30, '6025800')) detector.detectClips({ triggerId: 'score', timestamp, value, confidence }, input);
    detector.endInput();
    expect(series.find('score', input.path)!.data.map((p) => p.value)).toContain(6025800);
    expect(clips.clips.some((c) => c.start <= 30 && 30 <= c.end)).toBe(true);
  });
});

// Games the project does not ship, as quilldrake-job read them with the
// configurations in tests/games/configs/, judged against the game's own record
// of the value on screen (a point is right when the screen showed it within a
// quarter second of its time, as tests/games/measure.mjs judges a sample):
// funnyboat-endless (a dark score over a moving sky, covered now and then by
// clouds) and the two One is Enough sessions (an orange score with balls and a
// star passing behind it; the held-back one was not looked at while its
// configuration was made in the editor).
describe('stat tracker trust on a new game\'s stored results', () => {
  const games = join(import.meta.dirname, '../../../../tests/games');
  const recording = (config: string, fixture: string, results: { results: unknown[] }) => ({
    trigger: (JSON.parse(readFileSync(join(games, `configs/${config}.json`), 'utf8')) as { triggers: object[] }).triggers[0]!,
    truth: JSON.parse(readFileSync(join(games, `${fixture}.truth.json`), 'utf8')) as { scoreAtStart: number; score: Array<[number, number]> },
    results: results.results as RealResult[],
  });
  const RECORDINGS = {
    boat: recording('funnyboat', 'funnyboat-endless', boatScore),
    oneField: recording('oneisenough', 'oneisenough-field', oneFieldScore),
    oneHeldBack: recording('oneisenough', 'oneisenough-heldback', oneHeldBackScore),
    seahorseGlyphs: recording('seahorse-glyphs', 'seahorse-jungle', seahorseGlyphsScore),
  };
  const graph = async (trust: object, which: keyof typeof RECORDINGS = 'boat') => {
    const { trigger, truth, results } = RECORDINGS[which];
    const shown = (time: number) => {
      let current = truth.scoreAtStart;
      const values = new Set<number>();
      for (const [t, v] of truth.score) {
        if (t <= time - 0.25) current = v;
        else if (t <= time + 0.25) values.add(v);
      }
      return values.add(current);
    };
    const { detector, series, input } = await detectorWith([{ ...trigger, ...trust }]);
    for (const [timestamp, value, confidence] of results) detector.detectClips({ triggerId: 'score', timestamp, value, confidence }, input);
    detector.endInput();
    const s = series.find('score', input.path)!;
    return {
      wrong: s.data.filter((p) => !shown(p.time).has(p.value)).map((p) => [p.time, p.value]),
      rightIgnored: (s.ignored ?? []).filter((p) => shown(p.time).has(p.value)).map((p) => [p.time, p.value]),
    };
  };

  it('by default the graph keeps no misread but one in the very last sample (nothing after it to judge it by)', async () => {
    const { wrong, rightIgnored } = await graph({});
    expect(wrong).toEqual([[39.5, 2450]]);
    // the price: one real value between a real one and two misreads in a row
    expect(rightIgnored).toEqual([[12.5, 147]]);
  });

  it('without the rules eight misreads reach the graph', async () => {
    expect((await graph({ ignoreLoneJumps: false, ignorePartialReadings: false })).wrong).toHaveLength(8);
  });

  it('a number partly covered by sprites: by default the graph keeps no misread of either session', async () => {
    for (const which of ['oneField', 'oneHeldBack'] as const) {
      const { wrong } = await graph({}, which);
      expect(wrong, which).toEqual([]);
    }
  });

  it('a pixel font read by taught glyphs: the graph keeps no misread (the one wrong reading, 8 read as 0, is a partial one)', async () => {
    expect(await graph({}, 'seahorseGlyphs')).toEqual({ wrong: [], rightIgnored: [] });
    expect((await graph({ matchesRequired: 1 }, 'seahorseGlyphs')).wrong).toEqual([]);
    expect((await graph({ matchesRequired: 1, ignorePartialReadings: false, ignoreLoneJumps: false }, 'seahorseGlyphs')).wrong).toEqual([[3.5, 50]]);
  });

  it('without the partial-reading rule the covered digits reach the graph (101 read as 11 or 1, 204 as 4)', async () => {
    expect((await graph({ ignorePartialReadings: false }, 'oneField')).wrong).toEqual([[9.5, 11]]);
    expect((await graph({ ignorePartialReadings: false }, 'oneHeldBack')).wrong).toEqual([[8, 1], [19, 4]]);
  });
});
