// Private scratch folders of quilldrake-clips runs, in the temporary folder.
// Each holds owner.json naming the run's process; a folder whose process is gone
// (a run killed with SIGKILL) is removed by the next run. Folders without that
// record are not ours and are left alone.
import { readFileSync, rmSync } from 'node:fs';
import { promises as fsp } from 'node:fs';
import { join } from 'node:path';

export const SCRATCH_PREFIX = 'quilldrake-clips-';
const OWNER = 'owner.json';
const TOOL = 'quilldrake-clips';

interface Owner {
  tool: string;
  pid: number;
}

export function scratchRoot(): string {
  return process.env.TMPDIR || '/tmp';
}

/** A new scratch folder recorded as this process's. */
export async function makeScratch(root = scratchRoot()): Promise<string> {
  const dir = await fsp.mkdtemp(join(root, SCRATCH_PREFIX));
  const owner: Owner = { tool: TOOL, pid: process.pid };
  await fsp.writeFile(join(dir, OWNER), JSON.stringify(owner) + '\n');
  return dir;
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
  for (const name of names.filter((n) => n.startsWith(SCRATCH_PREFIX))) {
    const dir = join(root, name);
    let owner: Owner;
    try {
      owner = JSON.parse(await fsp.readFile(join(dir, OWNER), 'utf8')) as Owner;
    } catch {
      continue; // not recorded: not ours to remove
    }
    if (owner?.tool !== TOOL || !Number.isInteger(owner.pid) || owner.pid === process.pid || isRunningTool(owner.pid)) continue;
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
