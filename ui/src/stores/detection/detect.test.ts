import { afterEach, describe, expect, it } from 'vitest';
import { makeStores } from '../../testing/stores';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import { DETECTION_BANNER } from './banner';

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
    const { run, clips, series, input } = await detectorWith([trigger]);
    readings.forEach((value, i) => run('score', 10 + i, `SCORE ${value}`));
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
