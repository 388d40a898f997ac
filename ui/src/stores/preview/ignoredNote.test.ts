import { describe, expect, it } from 'vitest';
import { triggerFromJson } from '../../domain';
import type { IgnoredStatReading } from '../detection/detect';
import { ignoredNote } from './ignoredNote';

const stat = (extra: object = {}) => triggerFromJson({ id: 'score', ai: { type: 'ocr' }, parser: { type: 'stat-tracker', regex: '\\d+' }, ...extra });
const IGNORED: IgnoredStatReading[] = [
  { time: 11, value: 6025800, reason: 'lone-jump', confidence: 0.71, neighbours: [25800, 25800] },
  { time: 14, value: 25300, reason: 'low-confidence', confidence: 0.41 },
  { time: 17, value: 11, reason: 'partial', neighbours: [101, 204] },
];

describe('ignoredNote', () => {
  it.each<[string, ReturnType<typeof stat>, number | null, number, string | null]>([
    ['a lone jump processing left out, while its sample is on screen', stat(), null, 11.4, 'Processing ignored 6025800 here: it jumps away from 25800 before it and 25800 after it.'],
    ['the next sample is not it', stat(), null, 12, null],
    ['before the sample is not it', stat(), null, 10.9, null],
    ['a low-rated reading processing left out', stat({ minConfidence: 0.6 }), 0.9, 14, 'Processing ignored 25300 here: rated 41 % by the OCR engine, below 60 %.'],
    ['the live reading rated low comes first', stat({ minConfidence: 0.6 }), 0.35, 11, 'Ignored: the OCR engine rates this reading 35 %, below 60 %.'],
    ['a partial reading processing left out', stat(), null, 17, 'Processing ignored 11 here: it holds only some of the digits of 101, as when something covers the number.'],
    ['no floor: the live confidence says nothing', stat(), 0.1, 20, null],
    ['not a stat tracker: no note', triggerFromJson({ id: 'k', parser: { type: 'regex', regex: 'x' } }), 0.1, 11, null],
  ])('%s', (_name, trigger, live, time, note) => {
    expect(ignoredNote(trigger, live, IGNORED, time, 1)).toBe(note);
  });
});
