import { describe, expect, it } from 'vitest';
import { axisNumber, graphSeries, valueRange } from './chartOptions';

const points = (...values: number[]) => values.map((value, i) => ({ time: i, value }));

describe('stats graph axes', () => {
  it.each<[string, number[], { min: number; max: number; tickAmount: number } | null]>([
    ['a score from 0 to 1,690', [0, 150, 1690], { min: 0, max: 2000, tickAmount: 4 }],
    ['kills 0 to 5', [0, 1, 5], { min: 0, max: 5, tickAmount: 5 }],
    ['a 7-digit score spans its own values, not squashed against zero', [25800, 26000], { min: 25800, max: 26000, tickAmount: 4 }],
    ['a value that goes below zero', [-3, 4], { min: -4, max: 4, tickAmount: 4 }],
    ['one value: whole-number ticks', [7], { min: 7, max: 8, tickAmount: 1 }],
    ['a small range: whole-number ticks', [3, 5], { min: 3, max: 5, tickAmount: 2 }],
    ['no readable value', [NaN], null],
  ])('%s', (_name, values, range) => {
    expect(valueRange(points(...values))).toEqual(range);
  });

  it('an ignored reading is drawn at its line\'s axis edge, its series after the lines', () => {
    const series = graphSeries([{ triggerId: 'score', data: points(25800, 26000), ignored: [{ time: 1, value: 6025800 }] }], []);
    expect(series.map((s) => [s.name, s.type, s.data])).toEqual([
      ['score', 'area', [{ x: 0, y: 25800 }, { x: 1000, y: 26000 }]],
      ['score (ignored)', 'scatter', [{ x: 1000, y: 26000 }]],
    ]);
  });

  it.each([[6025800, '6,025,800'], [12.6, '13'], [NaN, '']])('axis number %d reads %s', (v, text) => {
    expect(axisNumber(v)).toBe(text);
  });
});
