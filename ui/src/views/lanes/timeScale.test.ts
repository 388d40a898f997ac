import { describe, expect, it } from 'vitest';
import { tickLabel, timeTicks } from './timeScale';

describe('time scale', () => {
  it.each<[number, number, number[]]>([
    [120, 10, [0, 15, 30, 45, 60, 75, 90, 105, 120]],
    [10, 12, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    [3, 2, [0, 2]],
    [5400, 8, [0, 900, 1800, 2700, 3600, 4500, 5400]],
    [0, 10, []],
    [NaN, 10, []],
  ])('%d s with at most %d ticks', (duration, max, ticks) => {
    expect(timeTicks(duration, max)).toEqual(ticks);
    expect(ticks.length).toBeLessThanOrEqual(max);
  });

  it.each<[number, number, string]>([
    [75, 120, '1:15'],
    [5, 600, '0:05'],
    [3725, 5400, '1:02:05'],
    [0, 3600, '0:00:00'],
  ])('%d s of a %d s video reads %s', (t, duration, label) => {
    expect(tickLabel(t, duration)).toBe(label);
  });
});
