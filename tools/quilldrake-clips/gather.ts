// `quilldrake-clips gather OUTPUT PART...`: joins the output folders of runs
// made one video each (on other machines) into OUTPUT. Each part's files are
// linked into OUTPUT (copied across file systems) and stay in the part, so a
// rerun in the part finds its clips finished and a second gather finds them in
// place. A file already in OUTPUT is never overwritten, except one an earlier
// gather put there for the same video and that is unchanged since (a rerun
// with another configuration): it is replaced, and that video's other earlier
// files removed. clips.json entries of a video gathered from a part replace the
// video's earlier entries; the order is that of the parts. A clips.json entry
// whose input was copied to the other machine names it by its original path
// when that path is given with --input. The parts' timeline.csv are joined into
// one (a part's rows replace its videos' earlier rows) unless OUTPUT holds a
// timeline.csv no gather wrote. What was gathered is recorded in
// OUTPUT/.quilldrake-clips.json, as a run records what it wrote.
import { constants, promises as fsp } from 'node:fs';
import { basename, resolve } from 'node:path';
import { renameNoReplace, writeAtomically } from '../../ui/src/shell/node';
import { markOf, ownFiles, readClipsJson, readState, STATE_FILE, writeState, type ClipsJsonEntry, type FileMark, type VideoRecord } from './resume';
import { joinTimelineCsv } from './timelineJoin';

const TIMELINE_CSV = 'timeline.csv';

export interface GatherReport {
  moved: number;
  errors: string[];
}

export async function gather(output: string, parts: string[], originals: string[] = []): Promise<GatherReport> {
  const out = resolve(output) + '/';
  await fsp.mkdir(out, { recursive: true });
  const byName = new Map(originals.map((path) => [basename(path), resolve(path)]));
  const original = (path: string) => byName.get(basename(path)) ?? path;
  let entries: ClipsJsonEntry[] = await readClipsJson(out + 'clips.json');
  const state = await readState(out);
  const report: GatherReport = { moved: 0, errors: [] };
  // timeline.csv: the parts' rows joined, when OUTPUT has none or the one an earlier gather wrote.
  const timelinePath = out + TIMELINE_CSV;
  const ownTimeline = (await ownFiles({ written: state.gatheredTimeline ? [state.gatheredTimeline] : [] } as VideoRecord)).length === 1;
  let timeline: string | null = ownTimeline ? await fsp.readFile(timelinePath, 'utf8') : null;
  const timelineFree = ownTimeline || !(await fsp.lstat(timelinePath).catch(() => null));
  let timelineChanged = false;

  for (const part of parts) {
    const dir = resolve(part) + '/';
    let names: string[];
    try {
      names = await fsp.readdir(dir);
    } catch (error) {
      report.errors.push(`${dir}: ${(error as Error).message}`);
      continue;
    }
    const partState = await readState(dir);
    const partEntries = (await readClipsJson(dir + 'clips.json')).map((entry) => ({ ...entry, inputPath: original(entry.inputPath) }));
    const handled = new Set(['clips.json', STATE_FILE]);

    // The part's videos: their clip files, entries and records.
    for (const [video, record] of Object.entries(partState.videos)) {
      const target = original(video);
      const earlier = await ownFiles(state.videos[target]);
      const replaceable = new Set(earlier.map((mark) => mark.path));
      const written: FileMark[] = [];
      let failed = false;
      for (const source of record.outputs ?? []) {
        const name = basename(source);
        handled.add(name);
        const placed = await place(dir + name, out + name, replaceable.has(out + name));
        if (placed === null) {
          const mark = await markOf(out + name);
          if (mark) written.push(mark);
          report.moved++;
        } else {
          report.errors.push(placed);
          failed = true;
        }
      }
      if (!failed) {
        // Earlier gathered files of this video that this part does not have: outdated.
        const now = new Set(written.map((mark) => mark.path));
        for (const mark of earlier) if (!now.has(mark.path)) await fsp.rm(mark.path, { force: true }).catch(() => written.push(mark));
      } else {
        for (const mark of earlier) if (!written.some((w) => w.path === mark.path)) written.push(mark);
      }
      state.videos[target] = { ...record, status: failed ? 'failed' : record.status, outputs: written.map((mark) => mark.path), written };
      const fresh = partEntries.filter((entry) => entry.inputPath === target);
      if (record.status === 'done' && !failed) entries = [...entries.filter((entry) => entry.inputPath !== target), ...fresh];
    }
    // Entries of videos without a record (older parts): appended unless present.
    for (const entry of partEntries) {
      if (Object.keys(partState.videos).some((video) => original(video) === entry.inputPath)) continue;
      const same = (e: ClipsJsonEntry) => e.inputPath === entry.inputPath && e.start === entry.start && e.type === entry.type;
      if (!entries.some(same)) entries.push(entry);
    }
    if (names.includes(TIMELINE_CSV) && timelineFree) {
      handled.add(TIMELINE_CSV);
      timeline = joinTimelineCsv(timeline, await fsp.readFile(dir + TIMELINE_CSV, 'utf8'), original);
      timelineChanged = true;
    }
    // Other files (other timelines, stitched files): never over an existing file.
    for (const name of names) {
      if (handled.has(name) || name.startsWith('.')) continue;
      const placed = await place(dir + name, out + name, false);
      if (placed === null) report.moved++;
      else report.errors.push(placed);
    }
  }
  await writeAtomically(out + 'clips.json', JSON.stringify(entries, null, 2));
  if (timelineChanged && timeline !== null) {
    await writeAtomically(timelinePath, timeline);
    state.gatheredTimeline = (await markOf(timelinePath)) ?? undefined;
  }
  await writeState(out, state);
  return report;
}

/** Puts `source` at `target` (a hard link, or a copy across file systems);
 *  null when done or when `target` already is that file, else the error. An
 *  existing `target` is replaced only when `replace` (in one step). */
async function place(source: string, target: string, replace: boolean): Promise<string | null> {
  const [from, to] = await Promise.all([fsp.stat(source).catch(() => null), fsp.lstat(target).catch(() => null)]);
  if (!from) return `${source}: missing; not gathered`;
  if (to && to.ino === from.ino && to.dev === from.dev) return null;
  if (to && !replace) return `${target} already exists; left ${source} in place`;
  const staged = `${target.slice(0, target.lastIndexOf('/') + 1)}.${basename(target)}.gathering-${process.pid}`;
  try {
    await fsp.rm(staged, { force: true });
    await fsp.link(source, staged).catch(async (error: NodeJS.ErrnoException) => {
      if (error.code !== 'EXDEV' && error.code !== 'EPERM') throw error;
      await fsp.copyFile(source, staged, constants.COPYFILE_EXCL);
    });
    if (replace) await fsp.rename(staged, target);
    else await renameNoReplace(staged, target);
    return null;
  } catch (error) {
    await fsp.rm(staged, { force: true }).catch(() => undefined);
    const code = (error as NodeJS.ErrnoException).code;
    return code === 'EEXIST' ? `${target} already exists; left ${source} in place` : `${target}: ${(error as Error).message}`;
  }
}
