// The status line of an input row: "Pending", "Processing 45%, 2 clips",
// "Stopped 30%", "Done, no clips", "Done, 1 clip", or the failure.
import type { Input } from '../../domain/inputs/input';
import type { ProcessingState } from '../processing/controller';

export function inputStatus(input: Input, state: ProcessingState, clipCount: number): string {
  if (input.error) return `Failed: ${input.error}`;
  const progress = input.progress ?? 0;
  let status: string;
  if (progress === 0) status = 'Pending';
  else if (progress === 100) status = 'Done';
  else status = `${state === 'stopped' ? 'Stopped' : 'Processing'} ${Math.round(progress)}%`;
  if (clipCount > 0 || progress === 100) {
    status += `, ${clipCount === 0 ? 'no' : clipCount} clip${clipCount === 1 ? '' : 's'}`;
  }
  return status;
}
