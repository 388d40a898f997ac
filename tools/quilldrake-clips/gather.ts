// `quilldrake-clips gather OUTPUT PART...`: joins the output folders of runs
// made one video each (on other machines) into OUTPUT. Each part's files are
// linked into OUTPUT (copied across file systems) and stay in the part, so a
// rerun in the part finds its clips finished and a second gather finds them in
// place. A file already in OUTPUT is never overwritten, except one an earlier
// gather put there for the same video and that is unchanged since (a rerun
// with another configuration): it is replaced, and that video's other earlier
// files removed. Each video's files are named as a one-machine run of the same
// videos in the same order names them: a later video whose file name an
// earlier one has ("match.mp4" in two folders) gets "match (2)-…". clips.json
// entries of a video gathered from a part replace the video's earlier entries;
// the order is that of the parts. A clips.json entry whose input was copied to
// the other machine names it by its original path when that path is given with
// --input. Timelines: the parts' timeline.csv are joined into one (a part's
// rows replace its videos' earlier rows) unless OUTPUT holds a timeline.csv no
// gather wrote; a video's EDL (one per video in any run) is its own file; the
// other formats describe all clips of a run from its first clip on (the
// project's frame rate and size, chapter times), so a one-video part's
// timeline.fcpxml, timeline.mlt and chapters.txt become that video's own
// timeline-NAME.fcpxml, timeline-NAME.mlt and chapters-NAME.txt, with a note.
// What was gathered is recorded in OUTPUT/.quilldrake-clips.json, as a run
// records what it wrote.
import { constants, promises as fsp } from 'node:fs';
import { basename, resolve } from 'node:path';
import { extensionOf, inputNames } from '../../ui/src/export/naming';
import { renameNoReplace, writeAtomically } from '../../ui/src/shell/node';
import { fileUrl, xmlText } from '../../ui/src/timeline/timelineClip';
import { markOf, ownFiles, readClipsJson, readState, STATE_FILE, writeState, type ClipsJsonEntry, type FileMark, type VideoRecord } from './resume';
import { joinTimelineCsv } from './timelineJoin';

const TIMELINE_CSV = 'timeline.csv';

export interface GatherReport {
  moved: number;
  errors: string[];
  /** What a user should know that is no failure (a timeline written per video). */
  notes: string[];
}

/** Timelines that describe a whole run: from a one-video part, that video's own file. */
const PER_VIDEO_TIMELINES: [string, (name: string) => string][] = [
  ['timeline.fcpxml', (name) => `timeline-${name}.fcpxml`],
  ['timeline.mlt', (name) => `timeline-${name}.mlt`],
  ['chapters.txt', (name) => `chapters-${name}.txt`],
];

export async function gather(output: string, parts: string[], originals: string[] = []): Promise<GatherReport> {
  const out = resolve(output) + '/';
  await fsp.mkdir(out, { recursive: true });
  const byName = new Map(originals.map((path) => [basename(path), resolve(path)]));
  const original = (path: string) => byName.get(basename(path)) ?? path;
  let entries: ClipsJsonEntry[] = await readClipsJson(out + 'clips.json');
  const state = await readState(out);
  const report: GatherReport = { moved: 0, errors: [], notes: [] };
  // timeline.csv: the parts' rows joined, when OUTPUT has none or the one an earlier gather wrote.
  const timelinePath = out + TIMELINE_CSV;
  const ownTimeline = (await ownFiles({ written: state.gatheredTimeline ? [state.gatheredTimeline] : [] } as VideoRecord)).length === 1;
  let timeline: string | null = ownTimeline ? await fsp.readFile(timelinePath, 'utf8') : null;
  const timelineFree = ownTimeline || !(await fsp.lstat(timelinePath).catch(() => null));
  let timelineChanged = false;

  // Names as a one-machine run gives them: the videos gathered before first, then the parts' in order.
  const partStates = await Promise.all(parts.map((part) => readState(resolve(part) + '/')));
  const names = inputNames([...Object.keys(state.videos), ...partStates.flatMap((s) => Object.keys(s.videos).map(original))]);

  for (const [index, part] of parts.entries()) {
    const dir = resolve(part) + '/';
    let listed: string[];
    try {
      listed = await fsp.readdir(dir);
    } catch (error) {
      report.errors.push(`${dir}: ${(error as Error).message}`);
      continue;
    }
    const partState = partStates[index];
    const partNames = inputNames(Object.keys(partState.videos));
    const single = Object.keys(partState.videos).length === 1;
    const partEntries = (await readClipsJson(dir + 'clips.json')).map((entry) => ({ ...entry, inputPath: original(entry.inputPath) }));
    const handled = new Set(['clips.json', STATE_FILE]);

    // The part's videos: their clip files, entries and records.
    for (const [video, record] of Object.entries(partState.videos)) {
      const target = original(video);
      const earlier = await ownFiles(state.videos[target]);
      const replaceable = new Set(earlier.map((mark) => mark.path));
      const written: FileMark[] = [];
      let failed = false;
      const inPart = partNames.get(video) ?? basename(video);
      const inOutput = names.get(target) ?? basename(target);
      // [file in the part, name in OUTPUT, text to write instead of linking (paths of the host's copy mapped)]
      const files: [string, string, string | null][] = (record.outputs ?? []).map((source) => [basename(source), renamed(basename(source), inPart, inOutput), null]);
      const edl = `timeline-${inPart}.edl`;
      if (listed.includes(edl)) files.push([edl, `timeline-${inOutput}.edl`, await mappedText(dir + edl, video, target, 'edl')]);
      for (const [name, perVideo] of single ? PER_VIDEO_TIMELINES : []) {
        if (!listed.includes(name)) continue;
        files.push([name, perVideo(inOutput), await mappedText(dir + name, video, target, name.slice(name.lastIndexOf('.') + 1))]);
        report.notes.push(`${name} of ${dir} is not joined with the other parts' (it describes one run from its first clip): written as ${perVideo(inOutput)} for ${target}`);
      }
      for (const [name, targetName, text] of files) {
        handled.add(name);
        const placed = await place(dir + name, out + targetName, replaceable.has(out + targetName), text);
        if (placed === null) {
          const mark = await markOf(out + targetName);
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
    if (listed.includes(TIMELINE_CSV) && timelineFree) {
      handled.add(TIMELINE_CSV);
      timeline = joinTimelineCsv(timeline, await fsp.readFile(dir + TIMELINE_CSV, 'utf8'), original);
      timelineChanged = true;
    }
    // Other files (other timelines, stitched files): never over an existing file.
    for (const name of listed) {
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

/** `file` (named after its video's name in the part, `inPart`) named after the
 *  video's name in OUTPUT, as clip files are named: "<name before its
 *  extension>-<trigger>-<n>.<ext>" ("match-kill-1.mp4" → "match (2)-kill-1.mp4"). */
export function renamed(file: string, inPart: string, inOutput: string): string {
  const stem = (name: string) => {
    const at = name.indexOf('.' + extensionOf(name));
    return name.lastIndexOf('.') < 0 || at < 0 ? name : name.slice(0, at);
  };
  const from = stem(inPart);
  return inPart !== inOutput && file.startsWith(from + '-') ? stem(inOutput) + file.slice(from.length) : file;
}

/** A part's timeline file with the paths of its video's copy (`video`) named by
 *  the original (`target`), as each format writes paths; null when they are the same. */
async function mappedText(path: string, video: string, target: string, format: string): Promise<string | null> {
  if (video === target) return null;
  const text = await fsp.readFile(path, 'utf8');
  if (format === 'edl') return text.replaceAll(`* SOURCE FILE: ${video}\r\n`, `* SOURCE FILE: ${target}\r\n`);
  if (format === 'fcpxml') return text.replaceAll(`src="${xmlText(fileUrl(video))}"`, `src="${xmlText(fileUrl(target))}"`);
  if (format === 'mlt') return text.replaceAll(`<property name="resource">${xmlText(video)}</property>`, `<property name="resource">${xmlText(target)}</property>`);
  return text;
}

/** Puts `source` at `target` (a hard link, or a copy across file systems; or
 *  `text` written, when given); null when done or when `target` already is that
 *  file, else the error. An existing `target` is replaced only when `replace`
 *  (in one step). */
async function place(source: string, target: string, replace: boolean, text: string | null = null): Promise<string | null> {
  const [from, to] = await Promise.all([fsp.stat(source).catch(() => null), fsp.lstat(target).catch(() => null)]);
  if (!from) return `${source}: missing; not gathered`;
  if (to && to.ino === from.ino && to.dev === from.dev) return null;
  if (to && !replace) return `${target} already exists; left ${source} in place`;
  const staged = `${target.slice(0, target.lastIndexOf('/') + 1)}.${basename(target)}.gathering-${process.pid}`;
  try {
    await fsp.rm(staged, { force: true });
    if (text !== null) await fsp.writeFile(staged, text, { flag: 'wx' });
    else await fsp.link(source, staged).catch(async (error: NodeJS.ErrnoException) => {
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
