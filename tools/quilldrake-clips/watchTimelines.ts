// Editor timelines of a watch, which runs one video at a time: a run's
// timeline.csv holds only its own video's rows, so after each run they are
// joined with the rows the file held before (the video's earlier rows
// replaced), as a run over all the videos would have them. timeline.fcpxml,
// timeline.mlt and chapters.txt describe one run from its first clip (frame
// rate and size, chapter times), so a one-video run's become that video's own
// timeline-NAME.fcpxml, timeline-NAME.mlt and chapters-NAME.txt (NAME as in
// its clip and EDL names), recorded among the video's files: a later run of
// the video replaces them, and nothing else is ever overwritten.
import { promises as fsp } from 'node:fs';
import { inputNames } from '../../ui/src/domain/export/naming';
import type { TimelineFormat } from '../../ui/src/domain/timeline/timelineClip';
import { TIMELINE_FILES } from '../../ui/src/domain/timeline/timelineFiles';
import { renameNoReplace, writeAtomically } from '../../ui/src/shell/node';
import { markOf, ownFiles, readState, writeState } from './resume';
import { joinTimelineCsv } from './timelineJoin';

/** The run-wide files that become each video's own: "timeline.mlt" -> "timeline-NAME.mlt". */
const PER_VIDEO: [TimelineFormat, string, (name: string) => string][] = (['fcpxml', 'mlt', 'chapters'] as const).map((format) => {
  const file = TIMELINE_FILES[format].name;
  const dot = file.lastIndexOf('.');
  return [format, file, (name: string) => `${file.slice(0, dot)}-${name}${file.slice(dot)}`];
});

export interface TimelinesBefore {
  csv: string | null;
  /** Marks of the run-wide files before the run: a file unchanged since was not written by it. */
  runWide: Map<string, string | null>;
}

/** What the folder's timelines are before a run. */
export async function timelinesBefore(output: string, formats: readonly TimelineFormat[]): Promise<TimelinesBefore> {
  const csv = formats.includes('csv') ? await fsp.readFile(output + TIMELINE_FILES.csv.name, 'utf8').catch(() => null) : null;
  const runWide = new Map<string, string | null>();
  for (const [, file] of PER_VIDEO) runWide.set(file, await markText(output + file));
  return { csv, runWide };
}

/** After a run that processed `processed`: timeline.csv joined, a single
 *  video's run-wide timelines named for it. Returns what could not be done. */
export async function keepTimelines(output: string, formats: readonly TimelineFormat[], before: TimelinesBefore, processed: readonly string[]): Promise<string[]> {
  const problems: string[] = [];
  if (formats.includes('csv') && before.csv !== null) {
    const now = await fsp.readFile(output + TIMELINE_FILES.csv.name, 'utf8').catch(() => null);
    if (now !== null && now !== before.csv) {
      await writeAtomically(output + TIMELINE_FILES.csv.name, joinTimelineCsv(before.csv, now, (path) => path)).catch((error: Error) => problems.push(`${output}${TIMELINE_FILES.csv.name}: ${error.message}`));
    }
  }
  if (processed.length !== 1) return problems;
  const [video] = processed;
  const state = await readState(output);
  const record = state.videos[video];
  if (!record) return problems;
  const name = inputNames(Object.keys(state.videos)).get(video)!;
  const own = new Set((await ownFiles(record)).map((mark) => mark.path));
  let changed = false;
  for (const [format, file, perVideo] of PER_VIDEO) {
    const from = output + file;
    const to = output + perVideo(name);
    const written = await markText(from);
    if (!formats.includes(format) || written === null || written === before.runWide.get(file)) continue;
    try {
      if (own.has(to)) await fsp.rename(from, to);
      else await renameNoReplace(from, to);
    } catch (error) {
      problems.push(`${to}: ${(error as NodeJS.ErrnoException).code === 'EEXIST' ? 'a file of that name is there (not ours); the timeline stays ' + file : (error as Error).message}`);
      continue;
    }
    const mark = await markOf(to);
    if (!mark) continue;
    record.written = [...(record.written ?? []).filter((m) => m.path !== to), mark];
    record.outputs = [...record.outputs.filter((path) => path !== to), to];
    changed = true;
  }
  if (changed) await writeState(output, state);
  return problems;
}

async function markText(path: string): Promise<string | null> {
  const mark = await markOf(path);
  return mark ? `${mark.size}:${mark.mtimeMs}` : null;
}
