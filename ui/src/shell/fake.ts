// An in-memory shell for browser and unit tests: files, the key-value store,
// dialogs answered from scripted lists, a command line, and a scripted backend
// that emits `trigger-run`, `job-failed` and `done` like the real one (events
// arrive one per task; `start_job` resolves after its `done`). Test hooks on
// the returned object drive it and record what the interface asked for.
import type { ArgMatch, DirEntry, EventName, FramePreviewAnswer, JobRequest, LearnedGlyphs, Shell, ShellEvents, Unlisten } from './api';

export type FakeEvent =
  | { event: 'trigger-run'; payload: ShellEvents['trigger-run'] }
  | { event: 'job-failed'; payload: ShellEvents['job-failed'] };

export interface FakeBackend {
  /** Events a job emits before its `done`. */
  script: (request: JobRequest) => FakeEvent[];
  /** When set, the next `start_job` is refused with this text (then cleared). */
  refuseNext: string | null;
  /** Jobs wait for `finishJob()` instead of running their script. */
  manual: boolean;
  /** What `preview_frame` answers; unset, it is refused (there is no decoder
   *  here), and the preview reads the player's frame itself. */
  preview?: (request: JobRequest, time: number) => FramePreviewAnswer;
  /** What `learn_glyphs` answers (or throws); unset, it is refused. */
  learnGlyphs?: (request: JobRequest, time: number, text: string) => LearnedGlyphs;
}

export interface FakeShell extends Shell {
  /** File contents by absolute path; folders are implied by paths and `dirs`. */
  files: Map<string, string>;
  dirs: Set<string>;
  storeData: Map<string, string>;
  /** What the store reports as set aside at load. */
  storeSetAside: string[];
  answers: { confirm: boolean[]; ask: boolean[]; openFiles: string[][]; pickFolder: (string | null)[] };
  cliArgs: Record<string, ArgMatch>;
  /** When set, the command-line service fails with this text. */
  cliError: string | null;
  backend: FakeBackend;
  jobRequests: JobRequest[];
  /** Notable calls in order: "start_job", "stop_job", "window.close", "window.minimize", "spawn <program> <args>", "open <target>". */
  calls: string[];
  /** Makes the file operation `op` ("read", "write", "list", "copy", "remove", "mkdir") on `path` fail with `message`. */
  fail(op: string, path: string, message: string): void;
  /** Delivers an event to the page's listeners now. */
  emit<E extends EventName>(event: E, payload: ShellEvents[E]): void;
  /** Ends the running manual job: emits `done` and resolves its `start_job`. */
  finishJob(): Promise<void>;
  /** Whether a job is running. */
  readonly jobRunning: boolean;
  /** What a spawned program does: exit code, error-stream lines and standard-output lines; default writes the last argument as an empty file and exits 0. */
  processHandler: (program: string, args: string[]) => { code: number; lines?: string[]; stdout?: string[] };
}

export interface FakeShellOptions {
  home?: string;
  port?: number;
  token?: string;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function parentOf(path: string): string {
  const trimmed = path.endsWith('/') ? path.slice(0, -1) : path;
  const slash = trimmed.lastIndexOf('/');
  return slash <= 0 ? '/' : trimmed.slice(0, slash);
}

function trimDir(path: string): string {
  return path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
}

export function createFakeShell(options: FakeShellOptions = {}): FakeShell {
  const home = options.home ?? '/home/user';
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const failures = new Map<string, string>();
  let running: { stopped: boolean; finish: () => void; done: Promise<void> } | null = null;
  let nextPid = 100;

  const check = (op: string, path: string) => {
    const message = failures.get(`${op}:${path}`);
    if (message !== undefined) throw new Error(message);
  };

  const isDir = (path: string): boolean => {
    const dir = trimDir(path);
    if (fake.dirs.has(dir)) return true;
    const prefix = dir === '/' ? '/' : dir + '/';
    for (const file of fake.files.keys()) if (file.startsWith(prefix)) return true;
    for (const other of fake.dirs) if (other.startsWith(prefix)) return true;
    return false;
  };

  const emit = (event: string, payload: unknown) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
  };

  const runJob = async (request: JobRequest): Promise<null> => {
    let finish!: () => void;
    const done = new Promise<void>((resolve) => (finish = resolve));
    const job = { stopped: false, finish, done };
    running = job;
    if (!fake.backend.manual) {
      void (async () => {
        for (const item of fake.backend.script(request)) {
          await nextTask();
          if (job.stopped) break;
          emit(item.event, item.payload);
        }
        await nextTask();
        job.finish();
      })();
    }
    await done;
    emit('done', true);
    if (running === job) running = null;
    await nextTask();
    return null;
  };

  const fake: FakeShell = {
    files: new Map(),
    dirs: new Set(),
    storeData: new Map(),
    storeSetAside: [],
    answers: { confirm: [], ask: [], openFiles: [], pickFolder: [] },
    cliArgs: {},
    cliError: null,
    backend: { script: () => [], refuseNext: null, manual: false },
    jobRequests: [],
    calls: [],
    processHandler: (_program, args) => {
      const output = args[args.length - 1];
      if (output && !fake.files.has(output)) fake.files.set(output, '');
      return { code: 0 };
    },

    fail(op, path, message) {
      failures.set(`${op}:${path}`, message);
    },
    emit(event, payload) {
      emit(event, payload);
    },
    async finishJob() {
      const job = running;
      if (!job) throw new Error('no job is running');
      job.finish();
      await nextTask();
      await nextTask();
    },
    get jobRunning() {
      return running !== null;
    },

    async startJob(config) {
      fake.calls.push('start_job');
      fake.jobRequests.push(config);
      if (fake.backend.refuseNext !== null) {
        const message = fake.backend.refuseNext;
        fake.backend.refuseNext = null;
        throw new Error(message);
      }
      if (running) throw new Error('a job is already running');
      return runJob(config);
    },
    async stopJob() {
      fake.calls.push('stop_job');
      if (running) {
        running.stopped = true;
        running.finish();
      }
      return null;
    },
    async getPort() {
      return options.port ?? 4567;
    },
    async getAccessToken() {
      return options.token ?? 'TESTTOKENTESTTOKENTESTTOKEN12345';
    },
    async previewFrame(config, time) {
      fake.calls.push('preview_frame');
      if (!fake.backend.preview) throw new Error('preview_frame is not available in the in-memory shell');
      return fake.backend.preview(config, time);
    },
    async learnGlyphs(config, time, text) {
      fake.calls.push('learn_glyphs');
      if (!fake.backend.learnGlyphs) throw new Error('learn_glyphs is not available in the in-memory shell');
      return fake.backend.learnGlyphs(config, time, text);
    },

    async listen(event, handler): Promise<Unlisten> {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return () => void set.delete(h);
    },

    fs: {
      async readText(path) {
        check('read', path);
        const text = fake.files.get(path);
        if (text === undefined) throw new Error(`No such file or directory: ${path}`);
        return text;
      },
      async writeText(path, contents) {
        check('write', path);
        if (!isDir(parentOf(path))) throw new Error(`No such file or directory: ${parentOf(path)}`);
        fake.files.set(path, contents);
      },
      async readDir(path) {
        check('list', path);
        if (!isDir(path)) throw new Error(`No such file or directory: ${path}`);
        const dir = trimDir(path);
        const prefix = dir === '/' ? '/' : dir + '/';
        const entries = new Map<string, DirEntry>();
        const add = (full: string, isDirectory: boolean) => {
          const rest = full.slice(prefix.length);
          const name = rest.split('/')[0]!;
          if (!name) return;
          const child = prefix + name;
          entries.set(name, { name, path: child, isDirectory: isDirectory || rest.includes('/') });
        };
        for (const file of fake.files.keys()) if (file.startsWith(prefix)) add(file, false);
        for (const other of fake.dirs) if (other.startsWith(prefix)) add(other, true);
        return [...entries.values()];
      },
      async exists(path) {
        return fake.files.has(path) || isDir(path);
      },
      async copyFile(from, to) {
        check('copy', from);
        const text = fake.files.get(from);
        if (text === undefined) throw new Error(`No such file or directory: ${from}`);
        fake.files.set(to, text);
      },
      async removeFile(path) {
        check('remove', path);
        if (!fake.files.delete(path)) throw new Error(`No such file or directory: ${path}`);
      },
      async rename(from, to, replace = false) {
        check('rename', from);
        const text = fake.files.get(from);
        if (text === undefined) throw new Error(`No such file or directory: ${from}`);
        if (!replace && (fake.files.has(to) || isDir(to))) throw new Error(`cannot rename ${from} to ${to}: File exists`);
        fake.files.delete(from);
        fake.files.set(to, text);
      },
      async createDir(path) {
        check('mkdir', path);
        let dir = trimDir(path);
        while (dir !== '/' && dir) {
          fake.dirs.add(dir);
          dir = parentOf(dir);
        }
      },
      async stat(path) {
        const text = fake.files.get(path);
        if (text !== undefined) return { size: text.length, mtimeMs: 0, isDirectory: false };
        if (isDir(path)) return { size: 0, mtimeMs: 0, isDirectory: true };
        throw new Error(`No such file or directory: ${path}`);
      },
    },

    path: {
      dataDir: async () => `${home}/.local/share/`,
      cacheDir: async () => `${home}/.cache/`,
      videoDir: async () => `${home}/Videos/`,
      resourceDir: async () => '/opt/quilldrake/',
      executableDir: async () => '/opt/quilldrake/bin/',
    },

    dialog: {
      openFiles: async () => fake.answers.openFiles.shift() ?? [],
      pickFolder: async () => fake.answers.pickFolder.shift() ?? null,
      ask: async () => fake.answers.ask.shift() ?? false,
      confirm: async () => fake.answers.confirm.shift() ?? false,
      message: async () => {},
      confirmSaveFolder: async () => true,
    },

    async open(target) {
      fake.calls.push(`open ${target}`);
    },

    process: {
      async spawn(program, args) {
        fake.calls.push(`spawn ${program} ${args.join(' ')}`);
        const pid = nextPid++;
        const result = fake.processHandler(program, args);
        setTimeout(() => {
          for (const line of result.lines ?? []) emit('process-output', { pid, stream: 'stderr', line });
          for (const line of result.stdout ?? []) emit('process-output', { pid, stream: 'stdout', line });
          emit('process-exit', { pid, code: result.code, signal: null });
        }, 0);
        return { pid };
      },
      async kill(pid) {
        fake.calls.push(`kill ${pid}`);
      },
      async relaunch() {
        fake.calls.push('relaunch');
      },
      async exit(code, message) {
        fake.calls.push(message ? `exit ${code}: ${message}` : `exit ${code}`);
      },
    },

    window: {
      async close() {
        fake.calls.push('window.close');
      },
      async minimize() {
        fake.calls.push('window.minimize');
      },
    },

    cli: {
      async matches() {
        if (fake.cliError !== null) throw new Error(fake.cliError);
        return fake.cliArgs;
      },
    },

    store: {
      get: async (key) => fake.storeData.get(key) ?? null,
      set: async (key, value) => void fake.storeData.set(key, value),
      remove: async (key) => void fake.storeData.delete(key),
      setAside: async () => fake.storeSetAside.slice(),
    },

    updater: {
      check: async () => null,
      install: async () => {},
    },

    settings: async () => ({}),
  };
  return fake;
}
