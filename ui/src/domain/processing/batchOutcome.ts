// What an unattended run ("--close-when-finished") ends with: exit status 0
// only when every input was scanned and, with "--auto-export", every file was
// written; otherwise 1 and one line per input or file that failed, for
// standard error.
import type { Input } from '../inputs/input';

/** One file an export wrote or tried to write. */
export interface WrittenFile {
  videoPath: string;
  /** Absent on success. */
  error?: string;
}

export interface BatchOutcome {
  exitCode: number;
  /** Empty when the run succeeded. */
  message: string;
}

export const BATCH_FAILED_EXIT_CODE = 1;

export function batchOutcome(inputs: readonly Input[], exported: readonly WrittenFile[] | null): BatchOutcome {
  const lines: string[] = [];
  for (const input of inputs) {
    if (input.error) lines.push(`quilldrake: not scanned: ${input.path}: ${input.error}`);
  }
  for (const file of exported ?? []) {
    if (file.error) lines.push(`quilldrake: not written: ${file.videoPath}: ${file.error}`);
  }
  return lines.length === 0 ? { exitCode: 0, message: '' } : { exitCode: BATCH_FAILED_EXIT_CODE, message: lines.join('\n') };
}

/** A batch run that could not start at all. */
export function batchNotStarted(reason: string): BatchOutcome {
  return { exitCode: BATCH_FAILED_EXIT_CODE, message: `quilldrake: processing did not start: ${reason}` };
}
