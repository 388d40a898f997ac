// Trigger patterns whose matching backtracks exponentially: detection stays
// bounded, gives the browser engine's answers, and reports what it refused.
import { afterEach, describe, expect, it } from 'vitest';
import { makeStores } from '../../testing/stores';
import { captureLog, type CapturedLog } from '../../testing/logCapture';
import { ClipDetector } from './detect';
import { NoticeBoard } from '../notices/noticeBoard';
import { compilePattern, PatternRefusedError } from '../../domain/patterns';

let logs: CapturedLog;
afterEach(() => logs?.stop());

const INPUT = '/games/round 1.mp4';
const ALMOST = 'a'.repeat(50_000) + '!';

async function detectorWith(regex: string) {
  const trigger = { id: 'k', title: 'Kill feed', ai: { type: 'ocr' }, secondsBefore: 1, secondsAfter: 1, parser: { type: 'regex', regex } };
  const stores = await makeStores({ configs: [{ id: 'g', title: 'G', triggers: [trigger] }], selected: 'g' });
  await stores.inputs.addInput({ path: INPUT });
  stores.video.load({ duration: 300, videoWidth: 1280, videoHeight: 720 });
  const notices = new NoticeBoard();
  const detector = new ClipDetector(stores.configs, stores.clips, stores.series, notices);
  logs?.stop();
  logs = captureLog();
  const run = (timestamp: number, value: string) => detector.detectClips({ triggerId: 'k', timestamp, value }, { path: INPUT });
  return { ...stores, run, notices };
}

describe('patterns that backtrack exponentially', () => {
  it.each(['(a+)+$', '^(a|aa)*$', '(\\w+\\s?)+$', '^(a?){30}a{30}$'])('%s: a text that almost matches ends, a matching one detects', async (regex) => {
    const { run, clips, notices } = await detectorWith(regex);
    run(10, ALMOST);
    expect(clips.clips).toHaveLength(0);
    run(20, 'a'.repeat(30));
    expect(clips.clips.map((c) => c.triggerTime)).toEqual([20]);
    expect(notices.texts).toEqual([]);
  });

  it('one that no bounded engine reads is refused: the trigger detects nothing and is named once', async () => {
    const { run, clips, notices } = await detectorWith('(a+)+(?=!)');
    run(10, ALMOST);
    run(20, 'aaa!');
    expect(clips.clips).toHaveLength(0);
    expect(notices.texts).toHaveLength(1);
    expect(notices.texts[0]).toContain('"Kill feed"');
    expect(notices.texts[0]).toContain('(a+)+(?=!)');
    expect(logs.texts('error').filter((l) => l.includes('trigger k'))).toHaveLength(1);
  });

  it('every pattern answers as the browser engine does', () => {
    const texts = ['', 'ENEMY ELIMINATED\n', 'Player was railed by Bot', 'Score: 12 ', 'aaab', 'x\ny', 'Ünïcode 7', 'ab ab ab'];
    const patterns = [
      // The browser's engine.
      'elim|kill', "[wv]as .+ by|ate .+'s", '-?\\d+', '\\d+(?=\\s*$)', '(a)\\1', '^$', 'ü',
      // The linear engine.
      '(a+)+b', '(\\w+\\s?)+$', '(ab |ab)*ab$', '([a-z]+\\d?)*', '(?:x|y)+', '(\\d+\\s*)+$',
    ];
    for (const pattern of patterns) {
      for (const caseInsensitive of [true, false]) {
        const native = new RegExp(pattern, caseInsensitive ? 'i' : '');
        const matcher = compilePattern(pattern, caseInsensitive);
        for (const text of texts) {
          expect(matcher.test(text), `${pattern} on ${JSON.stringify(text)}`).toBe(native.test(text));
          expect(matcher.firstMatch(text), `${pattern} on ${JSON.stringify(text)}`).toBe(native.exec(text)?.[0] ?? null);
        }
      }
    }
  });

  it.each(['(a+)+\\1', '(\\p{L}+)+', '(a|b)*(?<=a)'])('%s is refused; an invalid pattern keeps its syntax error', (pattern) => {
    expect(() => compilePattern(pattern, true)).toThrow(PatternRefusedError);
    expect(() => compilePattern('(a+', true)).toThrow(SyntaxError);
  });
});
