import { describe, expect, it } from 'vitest';
import { inputStatus } from './inputStatus';

describe('input status line', () => {
  it.each([
    [{ path: 'a' }, 'ready', 0, 'Pending'],
    [{ path: 'a', progress: 45.4 }, 'started', 2, 'Processing 45%, 2 clips'],
    [{ path: 'a', progress: 30 }, 'stopped', 0, 'Stopped 30%'],
    [{ path: 'a', progress: 100 }, 'done', 0, 'Done, no clips'],
    [{ path: 'a', progress: 100 }, 'done', 1, 'Done, 1 clip'],
    [{ path: 'a', progress: 0 }, 'ready', 3, 'Pending, 3 clips'],
    [{ path: 'a', progress: 12, error: 'Invalid data' }, 'done', 0, 'Failed: Invalid data'],
  ] as const)('%j in state %s with %d clips: %s', (input, state, clips, text) => {
    expect(inputStatus(input, state, clips)).toBe(text);
  });
});
