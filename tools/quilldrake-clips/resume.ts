// What a run leaves for the next one: per video, the file it read (size,
// modification time), the settings, and the files it wrote (recorded as each is
// renamed into place, with size and modification time). A rerun skips a video
// whose record says done with the same file and settings, whose files are all
// there and whose clips.json entries are all present; it replaces or removes
// only recorded files that are unchanged since (see `ownFiles`).
// Kept in FOLDER/.quilldrake-clips.json, written atomically.
import { promises as fsp } from 'node:fs';
import { writeAtomically } from '../../ui/src/shell/node';

export interface FileMark {
  path: string;
  size: number;
  mtimeMs: number;
}

export interface VideoRecord {
  size: number;
  mtimeMs: number;
  settings: string;
  /** "failed": the last run could not process the file; its earlier files stay recorded. */
  status: 'started' | 'done' | 'failed';
  /** Clip files this tool wrote for the video. */
  outputs: string[];
  /** The same files with their size and modification time when written (records
   *  of older versions lack it: their files are never replaced or removed). */
  written?: FileMark[];
  clips: number;
}

/** A stitched file ("together" mode) of one set of videos. */
export interface TogetherRecord {
  settings: string;
  /** The videos as read, with their number of clips. */
  videos: Record<string, { size: number; mtimeMs: number; clips: number }>;
  file: FileMark;
}

export interface ResumeState {
  version: 1;
  videos: Record<string, VideoRecord>;
  /** Stitched files by `togetherKey` of their videos. */
  together?: Record<string, TogetherRecord>;
  /** The timeline.csv a gather joined from its parts (in a gathered folder only). */
  gatheredTimeline?: FileMark;
}

/** The key of a set of videos (order and repeats do not matter). */
export function togetherKey(videos: readonly string[]): string {
  return JSON.stringify([...new Set(videos)].sort());
}

export const STATE_FILE = '.quilldrake-clips.json';

export async function readState(folder: string): Promise<ResumeState> {
  try {
    const parsed = JSON.parse(await fsp.readFile(folder + STATE_FILE, 'utf8')) as ResumeState;
    if (parsed?.version === 1 && parsed.videos && typeof parsed.videos === 'object') return inFolder(parsed, folder);
  } catch {
    // missing or unreadable: nothing is finished
  }
  return { version: 1, videos: {} };
}

/** `state` with every recorded file named in `folder`: a run writes only
 *  directly into its folder, so a folder copied elsewhere (times kept) owns its
 *  copies, and a rerun there never replaces or removes the original's files. */
function inFolder(state: ResumeState, folder: string): ResumeState {
  const here = (path: string) => folder + path.slice(path.lastIndexOf('/') + 1);
  const mark = (m: FileMark): FileMark => ({ ...m, path: here(m.path) });
  for (const record of Object.values(state.videos)) {
    record.outputs = (record.outputs ?? []).map(here);
    if (record.written) record.written = record.written.map(mark);
  }
  for (const record of Object.values(state.together ?? {})) record.file = mark(record.file);
  if (state.gatheredTimeline) state.gatheredTimeline = mark(state.gatheredTimeline);
  return state;
}

export async function writeState(folder: string, state: ResumeState): Promise<void> {
  await writeAtomically(folder + STATE_FILE, JSON.stringify(state, null, 2) + '\n');
}

export interface ClipsJsonEntry {
  timestamp: string;
  type: string;
  inputPath: string;
  start: number;
  end: number;
  duration: number;
  triggerTime: number;
}

export async function readClipsJson(path: string): Promise<ClipsJsonEntry[]> {
  try {
    const parsed: unknown = JSON.parse(await fsp.readFile(path, 'utf8'));
    return Array.isArray(parsed) ? (parsed as ClipsJsonEntry[]).filter((e) => e && typeof e.inputPath === 'string') : [];
  } catch {
    return [];
  }
}

async function exists(path: string): Promise<boolean> {
  return fsp.access(path).then(
    () => true,
    () => false,
  );
}

/** Whether `video` was finished by an earlier run with the same settings. */
export async function isComplete(
  record: VideoRecord | undefined,
  video: { size: number; mtimeMs: number },
  settings: string,
  clipsJson: readonly ClipsJsonEntry[],
  path: string,
): Promise<boolean> {
  if (!record || record.status !== 'done' || record.settings !== settings) return false;
  if (record.size !== video.size || record.mtimeMs !== video.mtimeMs) return false;
  if (clipsJson.filter((e) => e.inputPath === path).length !== record.clips) return false;
  for (const output of record.outputs) if (!(await exists(output))) return false;
  return true;
}

/** The size and modification time of `path`, or null when it cannot be read. */
export async function markOf(path: string): Promise<FileMark | null> {
  try {
    const info = await fsp.stat(path);
    return info.isFile() ? { path, size: info.size, mtimeMs: info.mtimeMs } : null;
  } catch {
    return null;
  }
}

/** The recorded files of `record` that are still as this tool wrote them: the
 *  only files a rerun may replace or remove. */
export async function ownFiles(record: VideoRecord | undefined): Promise<FileMark[]> {
  const own: FileMark[] = [];
  for (const mark of record?.written ?? []) {
    const now = await markOf(mark.path);
    if (now && now.size === mark.size && now.mtimeMs === mark.mtimeMs) own.push(mark);
  }
  return own;
}

/** Whether the stitched file of `record` is still as written for `videos`, read
 *  as now (`info`), with the same settings and its clips.json entries present. */
export async function isTogetherComplete(
  record: TogetherRecord | undefined,
  info: ReadonlyMap<string, { size: number; mtimeMs: number }>,
  settings: string,
  clipsJson: readonly ClipsJsonEntry[],
): Promise<boolean> {
  if (!record || record.settings !== settings) return false;
  if (Object.keys(record.videos).length !== info.size) return false;
  for (const [path, now] of info) {
    const then = record.videos[path];
    if (!then || then.size !== now.size || then.mtimeMs !== now.mtimeMs) return false;
    if (clipsJson.filter((e) => e.inputPath === path).length !== then.clips) return false;
  }
  return (await ownFiles({ written: [record.file] } as VideoRecord)).length === 1;
}
