// How the export writes a file with ffmpeg: under a hidden partial name,
// renamed to its own once ffmpeg ended with status 0, said nothing of a failed
// write and the file probes with streams and a length, so a file under its
// final name is always finished, whatever stops the process. One ffmpeg
// process at a time; `stop` ends it and every later step. Holds one export's
// ffprobe answers. Interface thread only; no observable state.
import type { Shell } from '../../shell/api';
import { log } from '../../support/log';
import { errorText } from '../../support/errors';
import { telemetry } from '../../support/telemetry';
import { keyframeArgs, probeArgs } from '../../domain/media/ffmpegArgs';
import { parseKeyframes } from '../../domain/export/exactCut';
import { parseProbe, type SourceInfo } from '../../domain/media/sourceInfo';
import { baseName, folderOf, partialPath } from '../../domain/export/naming';
import { ProcessRunner, type ProcessOutcome } from '../media/ffmpegProcess';

/** Raised inside a step when the export was stopped. */
export const STOPPED = 'Export stopped';

export class OutputWriter {
  /** The export was stopped: no further step runs. */
  stopped = false;
  /** Why the clips folder cannot be written for the current export, else null: every step fails with it. */
  folderError: string | null = null;

  private readonly runner: ProcessRunner;
  private currentPid: number | null = null;
  /** ffprobe results of the current export, by input path. */
  private sources = new Map<string, Promise<SourceInfo>>();

  constructor(
    private readonly shell: Shell,
    /** Whether an existing file at this path may be replaced. */
    private readonly mayReplace: (path: string) => boolean,
  ) {
    this.runner = new ProcessRunner(shell);
  }

  /** A new export: not stopped, the folder usable, no ffprobe answers kept. */
  reset(): void {
    this.sources = new Map();
    this.folderError = null;
    this.stopped = false;
    this.currentPid = null;
  }

  /** Stops the export: ends its running ffmpeg, if any (the step then removes its partial file). */
  async stop(): Promise<void> {
    this.stopped = true;
    const pid = this.currentPid;
    if (pid === null) return;
    try {
      await this.runner.kill(pid);
    } catch (error) {
      log.error(`[export] cannot stop ffmpeg (pid ${pid}): ${errorText(error)}`);
    }
  }

  /** Writes `output` through its partial file: refused when `output` exists
   *  (unless the caller may replace it); `produce` writes the partial file; the
   *  result is checked and renamed to `output`. Returns the error or null; no
   *  partial file stays behind. */
  async writeFinal(output: string, produce: (partial: string) => Promise<ProcessOutcome>): Promise<string | null> {
    const replace = await this.outputExists(output);
    if (replace && !this.mayReplace(output)) throw new Error(`Output file already exists at ${output}`);
    const partial = partialPath(output, `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`);
    try {
      const outcome = await produce(partial);
      ffmpegLog(`Finished writing ${output}`);
      const error = await this.checkWritten(partial, output, outcome);
      if (error !== null) return error;
      await this.shell.fs.rename(partial, output, replace);
      return null;
    } finally {
      await this.removePartial(partial);
    }
  }

  /** Runs `body`; returns its error text or null. Errors, returned or raised,
   *  are logged through the ffmpeg log and reported to telemetry. */
  async step(body: () => Promise<string | null>): Promise<string | null> {
    try {
      const error = await body();
      if (error !== null) {
        ffmpegLog(error);
        telemetry().captureException(new Error(error), { area: 'export' });
      }
      return error;
    } catch (raised) {
      const message = errorText(raised);
      ffmpegLog(message);
      telemetry().captureException(raised, { area: 'export' });
      return message;
    }
  }

  /** ffprobe of `input`, once per export. */
  source(input: string): Promise<SourceInfo> {
    let info = this.sources.get(input);
    if (!info) {
      info = this.runner.run(probeArgs(input), { program: 'ffprobe', captureStdout: true }).then((outcome) => {
        if (outcome.code !== 0) throw new Error(`Cannot read ${input}: ${outcome.lastError ?? `ffprobe exit status ${outcome.code}`}`);
        return parseProbe(input, outcome.stdout.join('\n'));
      });
      this.sources.set(input, info);
    }
    return info;
  }

  async keyframes(input: string, start: number, end: number): Promise<number[]> {
    const outcome = await this.runner.run(keyframeArgs(input, start, end + 1), { program: 'ffprobe', captureStdout: true });
    if (outcome.code !== 0) throw new Error(`Cannot read the keyframes of ${input}: ${outcome.lastError ?? `ffprobe exit status ${outcome.code}`}`);
    return parseKeyframes(outcome.stdout);
  }

  /** Runs ffmpeg writing `output`; a run that failed or was stopped leaves no file. */
  async runFfmpeg(args: string[], output: string, onStderr?: (line: string) => void): Promise<ProcessOutcome> {
    const { pid, done } = this.runner.start(args, { onStderr });
    this.currentPid = await pid;
    if (this.stopped) await this.runner.kill(this.currentPid).catch(() => undefined);
    const outcome = await done;
    this.currentPid = null;
    if (this.stopped || outcome.code !== 0) await this.removePartial(output);
    return outcome;
  }

  /** The step's error after ffmpeg ended writing `written` (the partial file
   *  of `output`): null only when ffmpeg ended with status 0, reported no
   *  failed write, and the file probes with streams and a length. */
  async checkWritten(written: string, output: string, outcome: ProcessOutcome): Promise<string | null> {
    if (this.stopped) return `${STOPPED}: ${output} was not written`;
    // ffmpeg names the partial file; the user knows the clip by its own name.
    const named = (line: string) => line.replaceAll(written, baseName(output));
    if (outcome.code !== 0) {
      const why = outcome.writeError ?? outcome.lastError ?? (outcome.code === null ? `ended by signal ${outcome.signal}` : `exit status ${outcome.code}`);
      return `Failed to write ${output}: ${named(why)}`;
    }
    if (outcome.writeError !== null) return `Failed to write ${output}: ${named(outcome.writeError)}`;
    if (!(await this.outputExists(written))) return `Failed to write ${output}`;
    const probed = await this.runner.run(probeArgs(written), { program: 'ffprobe', captureStdout: true });
    if (probed.code !== 0) return `Failed to write ${output}: the written file does not read (${probed.lastError ?? `ffprobe exit status ${probed.code}`})`;
    let info: SourceInfo;
    try {
      info = parseProbe(written, probed.stdout.join('\n'));
    } catch (error) {
      return `Failed to write ${output}: the written file does not read (${errorText(error)})`;
    }
    if (!info.video && !info.hasAudio) return `Failed to write ${output}: the written file has no video or sound`;
    if (!(info.duration > 0)) return `Failed to write ${output}: the written file has no length`;
    return null;
  }

  async removePartial(output: string): Promise<void> {
    try {
      if (await this.shell.fs.exists(output)) await this.shell.fs.removeFile(output);
    } catch (error) {
      log.error(`[export] cannot remove the partial file ${output}: ${errorText(error)}`);
    }
  }

  /** Whether the folder of `path` lists an entry of that name (the listing's
   *  error propagates: a missing clips folder fails the step). */
  async outputExists(path: string): Promise<boolean> {
    if (this.folderError !== null) throw new Error(this.folderError);
    const entries = await this.shell.fs.readDir(folderOf(path));
    const name = baseName(path);
    return entries.some((entry) => entry.name === name);
  }
}

export function ffmpegLog(line: string): void {
  log.info(`[ffmpeg] ${line}`);
}
