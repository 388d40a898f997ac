import { describe, expect, it } from 'vitest';
import { makeApp, until } from '../../testing/app';

describe('application root', () => {
  it('start-up loads stored clips and series, configurations, credentials, then the inputs', async () => {
    const { app, shell, video } = makeApp({ configs: [{ id: 'g', title: 'G', triggers: [] }] });
    shell.storeData.set('clips', JSON.stringify([{ start: 1, end: 2, type: 't', triggerTime: 1.5, inputPath: '/v/a.mp4' }]));
    shell.storeData.set('statTrackers', JSON.stringify([{ triggerId: 't', inputPath: '/v/a.mp4', data: [] }]));
    shell.storeData.set('inputs', JSON.stringify([{ path: '/v/a.mp4', progress: 100 }]));
    shell.storeData.set('selectedConfigId', 'g');
    await app.start();
    await until(() => app.inputs.inputs.length === 1, 'the restored input');
    expect(app.clips.clips).toHaveLength(1);
    expect(app.series.series).toHaveLength(1);
    expect(app.configs.selectedConfig?.id).toBe('g');
    // The restored input is selected and loads with the fetched credentials.
    expect(video.src).toBe('http://localhost:4567//v/a.mp4?access_token=TESTTOKENTESTTOKENTESTTOKEN12345');
  });

  it.each([
    [['/v/a.mp4', '/v/b.txt'], 'error', ['/v/a.mp4']],
    [['/v/a.mp4', '/v/b.webm'], 'hover', ['/v/a.mp4', '/v/b.webm']],
    [['/v/folder'], 'error', []],
  ])('dragging %j shows %s; dropping adds only the videos', async (paths, hover, added) => {
    const { app, shell } = makeApp();
    await app.start();
    shell.emit('file-drop-hover', paths);
    expect(app.frame.dropState).toBe(hover);
    shell.emit('file-drop', paths);
    await until(() => app.inputs.inputs.length === added.length, 'the dropped inputs');
    expect(app.inputs.inputs.map((i) => i.path)).toEqual(added);
    expect(app.frame.dropState).toBeNull();
  });

  it('an empty hover changes nothing; cancel clears the state', async () => {
    const { app, shell } = makeApp();
    await app.start();
    shell.emit('file-drop-hover', []);
    expect(app.frame.dropState).toBeNull();
    shell.emit('file-drop-hover', ['/v/x.txt']);
    shell.emit('file-drop-cancelled', null);
    expect(app.frame.dropState).toBeNull();
  });

  it('a close request stores pending changes, then closes the window; dispose removes the listeners', async () => {
    const { app, shell } = makeApp();
    await app.start();
    await app.inputs.addInput({ path: '/v/a.mp4' });
    shell.emit('close-requested', null);
    await until(() => shell.calls.includes('window.close'), 'the window to close');
    expect(JSON.parse(shell.storeData.get('inputs')!)).toEqual([{ path: '/v/a.mp4' }]);
    app.dispose();
    shell.emit('file-drop', ['/v/b.mp4']);
    await new Promise((r) => setTimeout(r, 5));
    expect(app.inputs.inputs).toHaveLength(1);
  });

  it('mockClips adds clips 30 s apart from the first trigger on the first input', async () => {
    const { app } = makeApp({ configs: [{ id: 'g', title: 'G', triggers: [{ id: 'k', secondsBefore: 1, secondsAfter: 1 }] }] });
    await app.start();
    app.mockClips(3);
    expect(app.clips.clips).toEqual([]);
    await app.configs.selectConfig('g');
    await app.inputs.addInput({ path: '/v/a.mp4' });
    app.mockClips(3);
    expect(app.clips.clips.map((c) => c.triggerTime)).toEqual([0, 30, 60]);
  });
});
