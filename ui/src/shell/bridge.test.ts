import { describe, expect, it } from 'vitest';
import { createBridgeShell } from './bridge';
import type { Shell } from './api';

// A raw channel that records calls and answers from a table, as the desktop
// shell's window.__quilldrake would.
function recordingChannel(answers: Record<string, unknown> = {}) {
  const calls: Array<{ command: string; args: unknown }> = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return {
    calls,
    emit(event: string, payload: unknown) {
      handlers.get(event)?.forEach((h) => h(payload));
    },
    invoke(command: string, args?: Record<string, unknown>) {
      calls.push({ command, args });
      if (command === 'fails') return Promise.reject(new Error('command fails not found'));
      return Promise.resolve(answers[command] ?? null);
    },
    listen(event: string, handler: (payload: unknown) => void) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
  };
}

describe('bridge shell', () => {
  const cases: Array<[string, (s: Shell) => Promise<unknown>, string, Record<string, unknown>]> = [
    ['startJob', (s) => s.startJob({ inputVideo: 'a.mp4' }), 'start_job', { config: { inputVideo: 'a.mp4' } }],
    ['stopJob', (s) => s.stopJob(), 'stop_job', {}],
    ['getPort', (s) => s.getPort(), 'get_port', {}],
    ['fs.writeText', (s) => s.fs.writeText('/t/a', 'x'), 'shell:fs.write_text', { path: '/t/a', contents: 'x' }],
    ['fs.copyFile', (s) => s.fs.copyFile('/a', '/b'), 'shell:fs.copy_file', { from: '/a', to: '/b' }],
    ['dialog.openFiles', (s) => s.dialog.openFiles({ title: 'T', filters: [{ name: 'V', extensions: ['mp4'] }] }),
      'shell:dialog.open_files', { title: 'T', filters: [{ name: 'V', extensions: ['mp4'] }] }],
    ['dialog.ask', (s) => s.dialog.ask('Sure?', 'Q'), 'shell:dialog.ask', { message: 'Sure?', title: 'Q' }],
    ['process.spawn', (s) => s.process.spawn('ffmpeg', ['-version']), 'shell:process.spawn', { program: 'ffmpeg', args: ['-version'] }],
    ['store.set', (s) => s.store.set('k', 'v'), 'shell:store.set', { key: 'k', value: 'v' }],
    ['updater.install', (s) => s.updater.install(), 'shell:updater.install', {}],
    ['path.videoDir', (s) => s.path.videoDir(), 'shell:path.video_dir', {}],
  ];
  it.each(cases)('%s sends its command with its arguments', async (_name, use, command, args) => {
    const channel = recordingChannel();
    await use(createBridgeShell(channel));
    expect(channel.calls).toEqual([{ command, args }]);
  });

  it('resolves with the value, void services with undefined, and rejects with the shell text', async () => {
    const channel = recordingChannel({ get_port: 17001, 'shell:store.set': null });
    const shell = createBridgeShell(channel);
    expect(await shell.getPort()).toBe(17001);
    expect(await shell.store.set('k', 'v')).toBeUndefined();
    const failing = createBridgeShell({ ...channel, invoke: () => Promise.reject(new Error('no job running')) });
    await expect(failing.stopJob()).rejects.toThrow('no job running');
  });

  it('delivers events to listeners until they unlisten', async () => {
    const channel = recordingChannel();
    const shell = createBridgeShell(channel);
    const seen: unknown[] = [];
    const unlisten = await shell.listen('done', (payload) => seen.push(payload));
    channel.emit('done', true);
    unlisten();
    channel.emit('done', false);
    expect(seen).toEqual([true]);
  });

  it('refuses to start without the desktop channel', () => {
    expect(() => createBridgeShell(undefined)).toThrow('the desktop bridge is not available');
  });
});
