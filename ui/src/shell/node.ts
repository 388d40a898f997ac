// A Shell implemented with Node for headless use (the quilldrake-clips tool,
// engine tests): the real file system with atomic writes, real child processes
// for the programs in the executable folder, a JSON file as the key-value store,
// XDG folders. Dialogs and window calls are answered by the options.
//
// Threading: everything runs on Node's event loop; events are delivered to
// listeners synchronously, in the order the processes produced them.
import { spawn, type ChildProcess } from 'node:child_process';
import { promises as fsp } from 'node:fs';
import { homedir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import type { ArgMatch, DirEntry, EventName, JobRequest, Shell, ShellEvents, Unlisten } from './api';

export interface NodeShellOptions {
  /** Folder holding ffmpeg, ffprobe and quilldrake-job (the application's executable folder). */
  executableDir: string;
  /** Folder with default-configs/ (defaults to the executable folder). */
  resourceDir?: string;
  /** Overrides of the XDG folders (defaults: $XDG_DATA_HOME, $XDG_CACHE_HOME, ~/Videos). */
  dataDir?: string;
  cacheDir?: string;
  videoDir?: string;
  /** The key-value store file (default: <dataDir>Quilldrake/store.json). */
  storePath?: string;
  /** Answers of the yes/no and OK/Cancel dialogs (default false). */
  answer?: boolean;
  /** The folder "chosen" in the folder picker (default: cancelled). */
  pickedFolder?: string | null;
  /** Parsed command-line arguments the page asks for. */
  cliMatches?: Record<string, ArgMatch>;
  settings?: Record<string, string>;
  /** Called for window close / minimise, open, relaunch and exit requests. */
  onWindow?: (request: 'close' | 'minimize') => void;
  onOpen?: (target: string) => void;
  onExit?: (code: number) => void;
  /** Environment for child processes (default: this process's). */
  env?: NodeJS.ProcessEnv;
}

type Handler<E extends EventName> = (payload: ShellEvents[E]) => void;

export function createNodeShell(options: NodeShellOptions): Shell {
  const listeners = new Map<EventName, Set<Handler<EventName>>>();
  const children = new Map<number, ChildProcess>();
  let job: ChildProcess | null = null;

  function emit<E extends EventName>(event: E, payload: ShellEvents[E]): void {
    for (const handler of [...(listeners.get(event) ?? [])]) {
      try {
        (handler as Handler<E>)(payload);
      } catch (error) {
        console.error(`[shell] listener of ${event} failed:`, error);
      }
    }
  }

  const env = options.env ?? process.env;
  const dataDir = folder(options.dataDir ?? env.XDG_DATA_HOME ?? join(homedir(), '.local/share'));
  const cacheDir = folder(options.cacheDir ?? env.XDG_CACHE_HOME ?? join(homedir(), '.cache'));
  const videoDir = folder(options.videoDir ?? join(homedir(), 'Videos'));
  const executableDir = folder(options.executableDir);
  const resourceDir = folder(options.resourceDir ?? options.executableDir);
  const store = new JsonFileStore(options.storePath ?? join(dataDir, 'Quilldrake', 'store.json'));

  function startChild(program: string, args: string[]): ChildProcess {
    return spawn(join(executableDir, program), args, { stdio: ['ignore', 'pipe', 'pipe'], env });
  }

  const shell: Shell = {
    async startJob(config: JobRequest) {
      if (job) throw new Error('a job is already running');
      const child = spawn(join(executableDir, 'quilldrake-job'), ['-'], { stdio: ['pipe', 'pipe', 'pipe'], env });
      job = child;
      const stderr: string[] = [];
      let sawDone = false;
      const started = new Promise<void>((resolve, reject) => {
        child.once('spawn', resolve);
        child.once('error', reject);
      });
      child.stdin!.end(JSON.stringify(config));
      child.stdin!.on('error', () => undefined); // an early exit closes the pipe
      const lines = createInterface({ input: child.stdout! });
      lines.on('line', (line) => {
        let message: { event?: string; payload?: unknown };
        try {
          message = JSON.parse(line);
        } catch {
          return;
        }
        if (typeof message.event !== 'string') return;
        if (message.event === 'done') sawDone = true;
        emit(message.event as EventName, message.payload as never);
      });
      createInterface({ input: child.stderr! }).on('line', (line) => {
        stderr.push(line);
        if (stderr.length > 200) stderr.shift();
      });
      try {
        await started;
        const [code] = await Promise.all([exitCode(child), closed(lines)]);
        if (code !== 0 && !sawDone) {
          throw new Error(stderr.filter((l) => l.trim() !== '').at(-1) ?? `quilldrake-job ended with status ${code}`);
        }
        return null;
      } finally {
        job = null;
      }
    },
    async stopJob() {
      job?.kill('SIGTERM');
      return null;
    },
    async getPort() {
      return 0;
    },
    async getAccessToken() {
      return '';
    },
    async previewFrame() {
      throw new Error('preview_frame needs the desktop application');
    },
    async learnGlyphs() {
      throw new Error('learn_glyphs needs the desktop application');
    },

    async listen<E extends EventName>(event: E, handler: Handler<E>): Promise<Unlisten> {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler as Handler<EventName>);
      return () => set!.delete(handler as Handler<EventName>);
    },

    fs: {
      readText: (path) => fsp.readFile(path, 'utf8'),
      writeText: (path, contents) => writeAtomically(path, contents),
      async readDir(path) {
        const dir = folder(path);
        const entries = await fsp.readdir(dir, { withFileTypes: true });
        return entries.map((entry): DirEntry => ({ name: entry.name, path: dir + entry.name, isDirectory: entry.isDirectory() }));
      },
      async exists(path) {
        try {
          await fsp.lstat(path);
          return true;
        } catch {
          return false;
        }
      },
      copyFile: (from, to) => fsp.copyFile(from, to),
      removeFile: (path) => fsp.unlink(path),
      rename: (from, to, replace = false) => (replace ? fsp.rename(from, to) : renameNoReplace(from, to)),
      async createDir(path) {
        await fsp.mkdir(path, { recursive: true });
      },
      async stat(path) {
        const info = await fsp.stat(path);
        return { size: info.size, mtimeMs: info.mtimeMs, isDirectory: info.isDirectory() };
      },
    },

    path: {
      dataDir: async () => dataDir,
      cacheDir: async () => cacheDir,
      videoDir: async () => videoDir,
      resourceDir: async () => resourceDir,
      executableDir: async () => executableDir,
    },

    dialog: {
      openFiles: async () => [],
      pickFolder: async () => options.pickedFolder ?? null,
      ask: async () => options.answer ?? false,
      confirm: async () => options.answer ?? false,
      message: async () => undefined,
      confirmSaveFolder: async () => true,
    },

    async open(target) {
      options.onOpen?.(target);
    },

    process: {
      async spawn(program, args) {
        const child = startChild(program, args);
        await new Promise<void>((resolve, reject) => {
          child.once('spawn', resolve);
          child.once('error', reject);
        });
        const pid = child.pid!;
        children.set(pid, child);
        const streams = (['stdout', 'stderr'] as const).map((stream) => {
          // ffmpeg ends progress lines with a carriage return: split on both.
          const source = child[stream]!;
          let rest = '';
          source.setEncoding('utf8');
          source.on('data', (chunk: string) => {
            const parts = (rest + chunk).split(/\r\n|\r|\n/);
            rest = parts.pop() ?? '';
            for (const line of parts) emit('process-output', { pid, stream, line });
          });
          return new Promise<void>((resolve) =>
            source.on('close', () => {
              if (rest !== '') emit('process-output', { pid, stream, line: rest });
              resolve();
            }),
          );
        });
        // The exit event comes after the last output line.
        Promise.all([exitStatus(child), ...streams]).then(([status]) => {
          children.delete(pid);
          emit('process-exit', { pid, ...status });
        });
        return { pid };
      },
      async kill(pid) {
        children.get(pid)?.kill('SIGTERM');
      },
      async relaunch() {
        throw new Error('relaunch is not available without a window');
      },
      async exit(code, message) {
        if (message) process.stderr.write(message + '\n');
        options.onExit?.(code);
      },
    },

    window: {
      async close() {
        options.onWindow?.('close');
      },
      async minimize() {
        options.onWindow?.('minimize');
      },
    },

    cli: {
      matches: async () => options.cliMatches ?? {},
    },

    store: {
      get: (key) => store.get(key),
      set: (key, value) => store.set(key, value),
      remove: (key) => store.remove(key),
      setAside: async () => [],
    },

    updater: {
      check: async () => null,
      install: async () => {
        throw new Error('updates are not available without a window');
      },
    },

    settings: async () => options.settings ?? {},
  };
  return shell;
}

function folder(path: string): string {
  return path.endsWith('/') ? path : path + '/';
}

function exitStatus(child: ChildProcess): Promise<{ code: number | null; signal: number | null }> {
  return new Promise((resolve) => {
    const report = (code: number | null, signal: NodeJS.Signals | null) =>
      resolve({ code, signal: signal === null ? null : signalNumber(signal) });
    if (child.exitCode !== null || child.signalCode !== null) report(child.exitCode, child.signalCode);
    else child.once('exit', report);
  });
}

async function exitCode(child: ChildProcess): Promise<number | null> {
  return (await exitStatus(child)).code;
}

function closed(lines: ReturnType<typeof createInterface>): Promise<void> {
  return new Promise((resolve) => lines.once('close', resolve));
}

function signalNumber(signal: NodeJS.Signals): number {
  const numbers: Partial<Record<NodeJS.Signals, number>> = { SIGHUP: 1, SIGINT: 2, SIGKILL: 9, SIGSEGV: 11, SIGPIPE: 13, SIGTERM: 15 };
  return numbers[signal] ?? -1;
}

/** Moves `from` to `to`, never over an existing `to`: a hard link then the
 *  old name removed (a plain rename after a check where links are refused). */
export async function renameNoReplace(from: string, to: string): Promise<void> {
  try {
    await fsp.link(from, to);
  } catch (error) {
    const code = (error as NodeJS.ErrnoException).code;
    if (code !== 'EPERM' && code !== 'ENOTSUP' && code !== 'EXDEV') throw error;
    if (await fsp.lstat(to).then(() => true, () => false)) throw Object.assign(new Error(`EEXIST: file already exists, rename '${from}' -> '${to}'`), { code: 'EEXIST' });
    await fsp.rename(from, to);
    return;
  }
  await fsp.unlink(from);
}

/** Writes `contents` through a temporary file in the same folder, flushed and
 *  renamed over `path`, so readers see the old or the new file, never a part. */
export async function writeAtomically(path: string, contents: string): Promise<void> {
  const temporary = join(dirname(path), `.${Date.now()}-${process.pid}-${Math.random().toString(36).slice(2)}.tmp`);
  const handle = await fsp.open(temporary, 'wx', 0o644);
  try {
    try {
      await handle.writeFile(contents, 'utf8');
      await handle.sync();
    } finally {
      await handle.close();
    }
    await fsp.rename(temporary, path);
  } catch (error) {
    // A full disk fails the write: the temporary file must not stay behind.
    await fsp.unlink(temporary).catch(() => undefined);
    throw error;
  }
}

/** The key-value store: one JSON object in a file, rewritten atomically after
 *  every change. Changes are applied in call order. */
class JsonFileStore {
  private values: Promise<Record<string, string>> | null = null;
  private queue: Promise<unknown> = Promise.resolve();

  constructor(private readonly path: string) {}

  async get(key: string): Promise<string | null> {
    const values = await this.load();
    return Object.hasOwn(values, key) ? values[key] : null;
  }

  set(key: string, value: string): Promise<void> {
    return this.change((values) => {
      values[key] = value;
    });
  }

  remove(key: string): Promise<void> {
    return this.change((values) => {
      delete values[key];
    });
  }

  private load(): Promise<Record<string, string>> {
    this.values ??= fsp.readFile(this.path, 'utf8').then(
      async (text) => {
        let parsed: unknown = null;
        try {
          parsed = JSON.parse(text);
        } catch {
          // handled below
        }
        if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
          // Keep the unreadable file for the user and start empty.
          const aside = `${this.path}.unreadable-${Date.now()}`;
          await fsp.rename(this.path, aside);
          console.warn(`[shell] ${this.path} is not a JSON object; moved it to ${aside} and started with no settings`);
          return {};
        }
        return Object.fromEntries(Object.entries(parsed).filter(([, v]) => typeof v === 'string')) as Record<string, string>;
      },
      (error: NodeJS.ErrnoException) => {
        if (error.code === 'ENOENT') return {};
        throw error;
      },
    );
    return this.values;
  }

  private change(apply: (values: Record<string, string>) => void): Promise<void> {
    const next = this.queue.then(async () => {
      const values = await this.load();
      apply(values);
      await fsp.mkdir(dirname(this.path), { recursive: true });
      await writeAtomically(this.path, JSON.stringify(values, null, 2));
    });
    this.queue = next.catch(() => undefined);
    return next;
  }
}
