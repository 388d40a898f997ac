// Private scratch folders of quilldrake-clips runs, in the temporary folder,
// named "quilldrake-clips-<pid>-<random>": the name records the run's process
// from the moment the folder exists. A folder whose process is gone (a run
// killed with SIGKILL) is removed by the next run; other names are left alone.
import { readFileSync, rmSync } from 'node:fs';
import { promises as fsp } from 'node:fs';
import { join } from 'node:path';

export const SCRATCH_PREFIX = 'quilldrake-clips-';
const TOOL = 'quilldrake-clips';
const NAME = /^quilldrake-clips-(\d+)-[A-Za-z0-9]{6}$/;

export function scratchRoot(): string {
  return process.env.TMPDIR || '/tmp';
}

/** A new scratch folder recorded as this process's. */
export async function makeScratch(root = scratchRoot()): Promise<string> {
  return fsp.mkdtemp(join(root, `${SCRATCH_PREFIX}${process.pid}-`));
}

/** Removes `dir` now (from signal and exit handlers too). */
export function removeScratchNow(dir: string): void {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 3 });
  } catch {
    // a later run removes it
  }
}

/** Removes the scratch folders of runs that ended without cleaning up; returns them. */
export async function removeStaleScratch(root = scratchRoot()): Promise<string[]> {
  let names: string[];
  try {
    names = await fsp.readdir(root);
  } catch {
    return [];
  }
  const removed: string[] = [];
  for (const name of names) {
    const pid = Number(NAME.exec(name)?.[1] ?? NaN);
    if (!Number.isSafeInteger(pid) || pid === process.pid || isRunningTool(pid)) continue;
    const dir = join(root, name);
    if (!(await fsp.lstat(dir).then((s) => s.isDirectory(), () => false))) continue;
    removeScratchNow(dir);
    removed.push(dir);
  }
  return removed;
}

/** Whether `pid` is a running quilldrake-clips (not a process that took the number since). */
function isRunningTool(pid: number): boolean {
  try {
    process.kill(pid, 0);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'EPERM') return false;
  }
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(TOOL);
  } catch {
    return true; // alive but unreadable: keep its folder
  }
}
