// The texts the views compute: one table per text (an input row's status line).
import { describe, expect, it } from 'vitest';
import { inputStatusText } from './texts';

describe('input status line', () => {
  it.each([
    [undefined, 'ready', 0, 'Pending'],
    [45.4, 'started', 2, 'Processing 45%, 2 clips'],
    [30, 'stopped', 0, 'Stopped 30%'],
    // part-way outside a run (after a restart the state is "ready" again)
    [30, 'ready', 0, 'Stopped 30%'],
    [100, 'done', 0, 'Done, no clips'],
    [100, 'done', 1, 'Done, 1 clip'],
    [0, 'ready', 3, 'Pending, 3 clips'],
  ] as const)('progress %s in state %s with %d clips: %s', (progress, state, clips, text) => {
    expect(inputStatusText(progress, state, clips)).toBe(text);
  });
});
