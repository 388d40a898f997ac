// What a user set or saw comes back after a restart: a second application over
// the same key-value store and files, after the first stored what it had (as
// its close does).
import { describe, expect, it } from 'vitest';
import { createRootStore } from './createRootStore';
import { until } from '../../testing/app';
import { USER_CONFIGS } from '../../testing/stores';
import { FakeVideo } from '../../testing/fakeVideo';
import { createFakeShell, type FakeShell } from '../../shell/fake';
import { inputStatusText } from '../../views/texts';
import type { RootStore } from './rootStore';

const GAME = { id: 'game', title: 'Game', triggers: [{ id: 'kill', ai: { type: 'ocr' }, parser: { type: 'regex', regex: 'kill' } }] };
const meta = (duration: number) => ({ duration, videoWidth: 1280, videoHeight: 720 });

/** An application as the page runs it, started over `shell`. */
async function open(shell: FakeShell): Promise<RootStore> {
  const app = createRootStore(shell);
  app.player.attach(new FakeVideo());
  await app.start();
  await app.inputs.restored;
  return app;
}

/** Stores everything pending, as closing the window does. */
const flush = (app: RootStore) => Promise.all([app.inputs.flush(), app.clips.flush()]);

/** The status line of each input row. */
function rows(app: RootStore): string[] {
  return app.inputs.inputs.map((i) =>
    inputStatusText(i.progress, app.processing.state, app.clips.clips.filter((c) => c.inputPath === i.path).length),
  );
}

function gameShell(): FakeShell {
  const shell = createFakeShell();
  shell.files.set(`${USER_CONFIGS}/game.json`, JSON.stringify(GAME));
  shell.storeData.set('selectedConfigId', 'game');
  return shell;
}

describe('after a restart', () => {
  it('processed videos read "Done" with their restored clips, not "Pending"', async () => {
    const shell = gameShell();
    shell.backend.script = (request) =>
      request.inputVideo === '/v/a.mp4' ? [{ event: 'trigger-run', payload: { triggerId: 'kill', timestamp: 10, frameNum: 20, value: 'kill' } }] : [];
    const first = await open(shell);
    await first.inputs.addInput({ path: '/v/a.mp4', metadata: meta(120) });
    await first.inputs.addInput({ path: '/v/b.mp4', metadata: meta(60) });
    expect(first.processing.startProcessing()).toBe(true);
    await until(() => first.processing.state === 'done', 'the end of the run');
    expect(rows(first)).toEqual(['Done, 1 clip', 'Done, no clips']);
    await flush(first);

    const second = await open(shell);
    expect(second.clips.clips).toHaveLength(1);
    expect(rows(second)).toEqual(['Done, 1 clip', 'Done, no clips']);
  });

  it('a run stopped part-way reads "Stopped" at the progress reached; a new run that is then stopped at once reads "Pending" again', async () => {
    const shell = gameShell();
    shell.backend.manual = true;
    const first = await open(shell);
    await first.inputs.addInput({ path: '/v/a.mp4', metadata: meta(120) });
    expect(first.processing.startProcessing()).toBe(true);
    await until(() => shell.jobRunning, 'the job to start');
    shell.emit('trigger-run', { triggerId: 'kill', timestamp: 60, frameNum: 120, value: 'kill' });
    await first.processing.stopProcessing();
    await until(() => !shell.jobRunning, 'the stopped job to end');
    await flush(first);

    const second = await open(shell);
    expect(rows(second)).toEqual(['Stopped 50%, 1 clip']);
    expect(second.processing.startProcessing()).toBe(true);
    await until(() => shell.jobRunning, 'the second job to start');
    await second.processing.stopProcessing();
    await until(() => !shell.jobRunning, 'the stopped job to end');
    await flush(second);

    const third = await open(shell);
    expect(rows(third)).toEqual(['Pending']);
  });

  it("the export panel's timeline format comes back; an unknown stored value reads as EDL", async () => {
    const shell = gameShell();
    const first = await open(shell);
    first.export.setTimelineFormat('csv');

    const second = await open(shell);
    await until(() => second.export.timelineFormat === 'csv', 'the remembered format', 2000);
    expect(shell.storeData.get('timelineFormat')).toBe('csv');

    shell.storeData.set('timelineFormat', 'avi');
    const third = await open(shell);
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(third.export.timelineFormat).toBe('edl');
  });
});
