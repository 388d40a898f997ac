// `quilldrake-clips gather OUTPUT PART...`: joins the output folders of runs
// made one video each (on other machines) into OUTPUT: clip files moved (never
// over an existing file), clips.json entries appended in the order the parts
// are given. A clips.json entry whose input was copied to the other machine
// names it by its original path when that path is given with --input.
import { promises as fsp } from 'node:fs';
import { basename, resolve } from 'node:path';
import { writeAtomically } from '../../ui/src/shell/node';
import { readClipsJson, STATE_FILE, type ClipsJsonEntry } from './resume';

export interface GatherReport {
  moved: number;
  errors: string[];
}

export async function gather(output: string, parts: string[], originals: string[] = []): Promise<GatherReport> {
  const out = resolve(output) + '/';
  await fsp.mkdir(out, { recursive: true });
  const byName = new Map(originals.map((path) => [basename(path), resolve(path)]));
  const entries: ClipsJsonEntry[] = await readClipsJson(out + 'clips.json');
  const report: GatherReport = { moved: 0, errors: [] };
  for (const part of parts) {
    const dir = resolve(part) + '/';
    let names: string[];
    try {
      names = await fsp.readdir(dir);
    } catch (error) {
      report.errors.push(`${dir}: ${(error as Error).message}`);
      continue;
    }
    for (const entry of await readClipsJson(dir + 'clips.json')) {
      const inputPath = byName.get(basename(entry.inputPath)) ?? entry.inputPath;
      const moved = { ...entry, inputPath };
      const same = (e: ClipsJsonEntry) => e.inputPath === moved.inputPath && e.start === moved.start && e.type === moved.type;
      if (!entries.some(same)) entries.push(moved);
    }
    for (const name of names) {
      if (name === 'clips.json' || name === STATE_FILE) continue;
      const target = out + name;
      try {
        await fsp.link(dir + name, target); // fails when the target exists: nothing is overwritten
        await fsp.unlink(dir + name);
        report.moved++;
      } catch (error) {
        const code = (error as NodeJS.ErrnoException).code;
        if (code === 'EXDEV') {
          await fsp.copyFile(dir + name, target, (await import('node:fs')).constants.COPYFILE_EXCL).then(
            () => fsp.unlink(dir + name).then(() => report.moved++),
            (e: Error) => report.errors.push(`${target}: ${e.message}`),
          );
        } else report.errors.push(code === 'EEXIST' ? `${target} already exists; left ${dir + name} in place` : `${target}: ${(error as Error).message}`);
      }
    }
  }
  await writeAtomically(out + 'clips.json', JSON.stringify(entries, null, 2));
  return report;
}
