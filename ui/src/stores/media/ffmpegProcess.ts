// Runs the bundled ffmpeg/ffprobe through the shell's child-process service and
// waits for the end. One instance per store; interface thread only.
//
// Output and exit events may arrive before `spawn` resolves with the pid (both
// travel on the same channel), so events of unknown pids are held briefly and
// handed over when the pid becomes known.
import type { Shell, ShellEvents, Unlisten } from '../../shell/api';
import { log } from '../../support/log';

export interface ProcessOutcome {
  /** Exit status; null when ended by a signal. */
  code: number | null;
  signal: number | null;
  /** The last non-empty line ffmpeg wrote to standard error, e.g. its error. */
  lastError: string | null;
  /** The first line saying the output could not be finished (a full disk while
   *  writing the trailer): ffmpeg still exits with status 0 then. */
  writeError: string | null;
  /** Standard output lines, when asked for. */
  stdout: string[];
}

export interface RunOptions {
  program?: 'ffmpeg' | 'ffprobe';
  /** Log the command and every output line under "[ffmpeg]" (default: true for ffmpeg). */
  logLines?: boolean;
  captureStdout?: boolean;
  /** Called with every line of standard error (progress lines included). */
  onStderr?: (line: string) => void;
}

interface Running {
  outcome: ProcessOutcome;
  options: Required<Omit<RunOptions, 'onStderr'>> & Pick<RunOptions, 'onStderr'>;
  resolve: (outcome: ProcessOutcome) => void;
}

type PendingEvent =
  | { kind: 'output'; payload: ShellEvents['process-output'] }
  | { kind: 'exit'; payload: ShellEvents['process-exit'] };

const MAX_PENDING = 4096;

/** The last plain line of a run without an error-looking line. */
const fallback = new WeakMap<Running, string>();

/** ffmpeg's own error lines ("moov atom not found", "Could not write header ..."),
 *  not its indented stream listings or "Error ... --" headings without a cause. */
function isErrorLine(raw: string): boolean {
  if (/^\s/.test(raw)) return false;
  const line = raw.trim();
  if (line.endsWith('--')) return false;
  return /error|invalid|could not|not found|no such|failed|already exists|unable|cannot|not supported|permission denied/i.test(line);
}

/** Lines of a failed write of the output, which ffmpeg reports without failing. */
function isWriteErrorLine(line: string): boolean {
  return /error writing trailer|error closing file|no space left on device|disk quota exceeded|file too large/i.test(line);
}

export class ProcessRunner {
  private readonly running = new Map<number, Running>();
  private pending: PendingEvent[] = [];
  private listening: Promise<Unlisten[]> | null = null;

  constructor(private readonly shell: Shell) {}

  /** Starts the program and resolves with its outcome once it has ended. The
   *  returned `pid` promise rejects when the process cannot be started. */
  start(args: string[], options: RunOptions = {}): { pid: Promise<number>; done: Promise<ProcessOutcome> } {
    const program = options.program ?? 'ffmpeg';
    const full: Running['options'] = {
      onStderr: options.onStderr,
      program,
      logLines: options.logLines ?? program === 'ffmpeg',
      captureStdout: options.captureStdout ?? false,
    };
    if (full.logLines) log.info(`[ffmpeg] running command: ${program} ${args.join(' ')}`);
    let resolveDone!: (outcome: ProcessOutcome) => void;
    let rejectDone!: (error: unknown) => void;
    const done = new Promise<ProcessOutcome>((resolve, reject) => {
      resolveDone = resolve;
      rejectDone = reject;
    });
    const pid = (async () => {
      await this.listen();
      const { pid } = await this.shell.process.spawn(program, args);
      const entry: Running = {
        outcome: { code: null, signal: null, lastError: null, writeError: null, stdout: [] },
        options: full,
        resolve: resolveDone,
      };
      this.running.set(pid, entry);
      const held = this.pending.filter((event) => event.payload.pid === pid);
      this.pending = this.pending.filter((event) => event.payload.pid !== pid);
      for (const event of held) event.kind === 'output' ? this.onOutput(event.payload) : this.onExit(event.payload);
      return pid;
    })();
    pid.catch(rejectDone);
    // Callers that await only `pid` still see the start failure; `done` must not
    // count as an unhandled rejection then.
    done.catch(() => undefined);
    return { pid, done };
  }

  /** Runs to the end; rejects only when the program cannot be started. */
  async run(args: string[], options: RunOptions = {}): Promise<ProcessOutcome> {
    return this.start(args, options).done;
  }

  async kill(pid: number): Promise<void> {
    if (this.running.has(pid)) await this.shell.process.kill(pid);
  }

  private listen(): Promise<Unlisten[]> {
    this.listening ??= Promise.all([
      this.shell.listen('process-output', (payload) => this.onOutput(payload)),
      this.shell.listen('process-exit', (payload) => this.onExit(payload)),
    ]);
    return this.listening;
  }

  private hold(event: PendingEvent): void {
    this.pending.push(event);
    if (this.pending.length > MAX_PENDING) this.pending.splice(0, this.pending.length - MAX_PENDING);
  }

  private onOutput(payload: ShellEvents['process-output']): void {
    const entry = this.running.get(payload.pid);
    if (!entry) return this.hold({ kind: 'output', payload });
    if (entry.options.logLines) log.info(`[ffmpeg] ${payload.line}`);
    if (payload.stream === 'stderr') {
      entry.options.onStderr?.(payload.line);
      const line = payload.line.trim();
      if (isErrorLine(payload.line)) entry.outcome.lastError = line;
      if (entry.outcome.writeError === null && isWriteErrorLine(line)) entry.outcome.writeError = line;
      else if (entry.outcome.lastError === null && line !== '' && !/^\s/.test(payload.line)) fallback.set(entry, line);
    } else if (entry.options.captureStdout) {
      entry.outcome.stdout.push(payload.line);
    }
  }

  private onExit(payload: ShellEvents['process-exit']): void {
    const entry = this.running.get(payload.pid);
    if (!entry) return this.hold({ kind: 'exit', payload });
    this.running.delete(payload.pid);
    entry.outcome.lastError ??= fallback.get(entry) ?? null;
    entry.outcome.code = payload.code;
    entry.outcome.signal = payload.signal;
    entry.resolve(entry.outcome);
  }
}
