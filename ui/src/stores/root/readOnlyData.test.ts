// Start-up over a data folder where nothing can be written: everything that
// can run still runs, and what failed is shown, not only logged.
import { describe, expect, it } from 'vitest';
import { makeApp, until } from '../../testing/app';
import { USER_CONFIGS } from '../../testing/stores';

const CANNOT_WRITE = 'cannot write /home/user/.local/share/Quilldrake/store.json: Read-only file system';

describe('start-up with a read-only data folder', () => {
  it('adds the -i input, selects the -c configuration and shows the failed writes', async () => {
    const { app, shell } = makeApp({ configs: [{ id: 'g', title: 'G', triggers: [] }] });
    shell.store.set = async () => {
      throw new Error(CANNOT_WRITE);
    };
    shell.store.remove = async () => {
      throw new Error(CANNOT_WRITE);
    };
    shell.fail('mkdir', USER_CONFIGS, 'Read-only file system');
    shell.cliArgs = { input: { value: ['/v/match.mp4'], occurrences: 1 }, config: { value: 'g', occurrences: 1 } };

    await app.start();
    await until(() => app.inputs.inputs.length === 1, 'the -i input');

    expect(app.inputs.inputs.map((i) => i.path)).toEqual(['/v/match.mp4']);
    expect(app.configs.selectedConfig?.id).toBe('g');
    // The listeners were registered: a dropped video is added.
    shell.emit('file-drop', ['/v/second.mp4']);
    await until(() => app.inputs.inputs.length === 2, 'the dropped input');
    await until(() => app.notices.texts.some((t) => t.includes('inputs')), 'a notice for the inputs write');
    expect(app.notices.texts.every((t) => t.includes(CANNOT_WRITE))).toBe(true);
    expect(app.notices.texts.some((t) => t.includes('configuration could not be remembered'))).toBe(true);
  });

  it('shows what the store set aside when it loaded', async () => {
    const { app, shell } = makeApp();
    shell.storeSetAside = ['The stored value of "clips" in /d/store.json was not a text and was set aside'];
    await app.start();
    expect(app.notices.texts).toEqual(shell.storeSetAside);
  });
});
