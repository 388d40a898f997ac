import { describe, expect, it } from 'vitest';
import { StoreWriter } from './persist';
import { createFakeShell } from '../shell/fake';

describe('StoreWriter', () => {
  it('writes once after the current event, and again only after the interval unless flushed', async () => {
    const shell = createFakeShell();
    const writes: string[] = [];
    const set = shell.store.set;
    shell.store.set = async (key, value) => {
      writes.push(value);
      await set(key, value);
    };
    let state = 0;
    const writer = new StoreWriter(shell, 'k', () => String(state), '[t]', 60_000);
    for (state = 1; state <= 3; state++) writer.schedule();
    expect(writes).toEqual([]);
    await new Promise((r) => setTimeout(r, 5));
    expect(writes).toEqual(['4']);
    state = 5;
    writer.schedule();
    await new Promise((r) => setTimeout(r, 5));
    expect(writes).toEqual(['4']); // within the interval
    await writer.flush();
    expect(writes).toEqual(['4', '5']);
    expect(shell.storeData.get('k')).toBe('5');
  });
});
