// The editor timeline files beside the exported clips: every format's file
// names and text come from the one table (domain/timeline/timelineFiles.ts);
// this writes them into the clips folder, after an export with timeline
// formats and for "Export timeline". Interface thread only.
import type { Clip } from '../../domain/clips/clip';
import type { CutMode } from '../../domain/export/settings';
import { baseName, inputNames } from '../../domain/export/naming';
import type { SourceInfo } from '../../domain/media/sourceInfo';
import { TIMELINE_FILES } from '../../domain/timeline/timelineFiles';
import type { TimelineClip, TimelineFormat } from '../../domain/timeline/timelineClip';
import type { Shell } from '../../shell/api';
import { errorText } from '../../support/errors';
import { log } from '../../support/log';

const TITLE = 'Quilldrake highlights';

/** How the clips were cut: a stream-copied clip starts at a keyframe. */
export interface TimelineCut {
  mode: CutMode;
  vertical: boolean;
}

/** The ffprobe answers a timeline needs (the export's, shared with its cuts). */
export interface TimelineProbe {
  source(input: string): Promise<SourceInfo>;
  keyframes(input: string, start: number, end: number): Promise<number[]>;
}

export interface TimelineTarget {
  /** The path of a file of this name in the clips folder. */
  path: (name: string) => string;
  /** The inputs named before the timelines' sources, in order (see `inputNames`). */
  inputOrder: () => readonly string[];
  /** Records the outcome of one file (null: written). */
  record: (path: string, error: string | null) => void;
  /** Called once per format written. */
  advance: () => void;
}

/** Writes each format's files (one EDL per input) of `clips` and records a
 *  result per file; a `clips` that fails fails every format's file. */
export async function writeTimelines(
  shell: Shell,
  formats: readonly TimelineFormat[],
  clips: () => Promise<TimelineClip[]>,
  target: TimelineTarget,
): Promise<void> {
  let list: TimelineClip[];
  try {
    list = await clips();
  } catch (error) {
    for (const format of formats) target.record(target.path(TIMELINE_FILES[format].name), errorText(error));
    return;
  }
  // Per-source files are named as the sources' clips are: two sources of one file name do not share one file.
  const sources = [...new Set(list.map((c) => c.inputPath))];
  const names = inputNames([...target.inputOrder(), ...sources]);
  const sourceName = (input: string) => names.get(input) ?? baseName(input);
  for (const format of formats) {
    const files = TIMELINE_FILES[format].files(list, TITLE, sourceName);
    if (files.length === 0) target.record(target.path(TIMELINE_FILES[format].name), 'No exported clips to describe');
    for (const { name, text } of files) {
      const path = target.path(name);
      try {
        await shell.fs.writeText(path, text());
        log.info(`[export] Wrote ${format} timeline to ${path}`);
        target.record(path, null);
      } catch (error) {
        target.record(path, errorText(error));
      }
    }
    target.advance();
  }
}

/** `list` as a timeline sees it, with the sources' frame rates: a
 *  stream-copied clip starts at the keyframe at or before its start. */
export async function timelineClips(
  list: readonly Clip[],
  cut: TimelineCut,
  probe: TimelineProbe,
  title: (id: string) => string,
): Promise<TimelineClip[]> {
  const clips: TimelineClip[] = [];
  for (const clip of list) {
    const source = await probe.source(clip.inputPath);
    if (!source.video) throw new Error(`${clip.inputPath} has no video stream`);
    let start = clip.start;
    if (cut.mode === 'copy' && !cut.vertical) {
      const keys = await probe.keyframes(clip.inputPath, clip.start, clip.start);
      start = keys.filter((k) => k <= clip.start + 1e-6).at(-1) ?? clip.start;
    }
    clips.push({ inputPath: clip.inputPath, trigger: clip.type, title: title(clip.type), start, end: clip.end, triggerTime: clip.triggerTime, source });
  }
  return clips;
}
