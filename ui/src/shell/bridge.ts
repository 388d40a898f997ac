// The real shell: commands over the WebKitGTK script-message channel (wire format
// in api.ts). The desktop shell puts the raw channel, window.__quilldrake, into
// the page before any of the page's scripts run; this module gives it the
// interface's Shell shape.
import type { EventName, FramePreviewAnswer, LearnedGlyphs, Shell, ShellEvents, Unlisten } from './api';

/** The raw channel the desktop shell injects. */
interface RawChannel {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

function rawChannel(): RawChannel | undefined {
  return typeof window === 'undefined' ? undefined : ((window as any).__quilldrake as RawChannel | undefined);
}

export function hasBridge(): boolean {
  return typeof window !== 'undefined' && !!(window as any).webkit?.messageHandlers?.quilldrake && !!rawChannel();
}

export function createBridgeShell(channel: RawChannel | undefined = rawChannel()): Shell {
  if (!channel) throw new Error('the desktop bridge is not available');
  const call = <T>(command: string, args: Record<string, unknown> = {}) => channel.invoke(command, args) as Promise<T>;
  const none = (command: string, args: Record<string, unknown> = {}) => call<unknown>(command, args).then(() => undefined);

  return {
    startJob: (config) => call<null>('start_job', { config }),
    stopJob: () => call<null>('stop_job'),
    getPort: () => call<number>('get_port'),
    getAccessToken: () => call<string>('get_access_token'),
    previewFrame: (config, time) => call<FramePreviewAnswer>('preview_frame', { config, time }),
    learnGlyphs: (config, time, text) => call<LearnedGlyphs>('learn_glyphs', { config, time, text }),

    listen<E extends EventName>(event: E, handler: (payload: ShellEvents[E]) => void): Promise<Unlisten> {
      return Promise.resolve(channel.listen(event, handler as (payload: unknown) => void));
    },

    fs: {
      readText: (path) => call<string>('shell:fs.read_text', { path }),
      writeText: (path, contents) => none('shell:fs.write_text', { path, contents }),
      readDir: (path) => call('shell:fs.read_dir', { path }),
      exists: (path) => call<boolean>('shell:fs.exists', { path }),
      copyFile: (from, to) => none('shell:fs.copy_file', { from, to }),
      removeFile: (path) => none('shell:fs.remove_file', { path }),
      rename: (from, to, replace = false) => none('shell:fs.rename', { from, to, replace }),
      createDir: (path) => none('shell:fs.create_dir', { path }),
      stat: (path) => call('shell:fs.stat', { path }),
    },

    path: {
      dataDir: () => call<string>('shell:path.data_dir'),
      cacheDir: () => call<string>('shell:path.cache_dir'),
      videoDir: () => call<string>('shell:path.video_dir'),
      resourceDir: () => call<string>('shell:path.resource_dir'),
      executableDir: () => call<string>('shell:path.executable_dir'),
    },

    dialog: {
      openFiles: (options) => call<string[]>('shell:dialog.open_files', { ...options }),
      pickFolder: (options) => call<string | null>('shell:dialog.pick_folder', { ...options }),
      ask: (message, title) => call<boolean>('shell:dialog.ask', { message, title }),
      confirm: (message, title) => call<boolean>('shell:dialog.confirm', { message, title }),
      message: (message, title) => none('shell:dialog.message', { message, title }),
      confirmSaveFolder: (path) => call<boolean>('shell:folders.confirm_save', { path }),
    },

    open: (target) => none('shell:open', { target }),

    process: {
      spawn: (program, args) => call<{ pid: number }>('shell:process.spawn', { program, args }),
      kill: (pid) => none('shell:process.kill', { pid }),
      relaunch: () => none('shell:process.relaunch'),
      exit: (code, message) => none('shell:process.exit', message ? { code, message } : { code }),
    },

    window: {
      close: () => none('shell:window.close'),
      minimize: () => none('shell:window.minimize'),
    },

    cli: {
      matches: () => call('shell:cli.matches'),
    },

    store: {
      get: (key) => call<string | null>('shell:store.get', { key }),
      set: (key, value) => none('shell:store.set', { key, value }),
      remove: (key) => none('shell:store.remove', { key }),
      setAside: () => call<string[]>('shell:store.set_aside', {}),
    },

    updater: {
      check: () => call('shell:updater.check'),
      install: () => none('shell:updater.install'),
    },

    settings: () => call<Record<string, string>>('shell:settings'),
  };
}
