// What a finished run leaves for the next one: per video, the file it read
// (size, modification time), the settings, and the files it wrote. A rerun
// skips a video whose record says done with the same file and settings, whose
// files are all there and whose clips.json entries are all present.
// Kept in FOLDER/.quilldrake-clips.json, written atomically.
import { promises as fsp } from 'node:fs';
import { writeAtomically } from '../../ui/src/shell/node';

export interface VideoRecord {
  size: number;
  mtimeMs: number;
  settings: string;
  status: 'started' | 'done';
  /** Clip files this tool planned or wrote for the video. */
  outputs: string[];
  clips: number;
}

export interface ResumeState {
  version: 1;
  videos: Record<string, VideoRecord>;
}

export const STATE_FILE = '.quilldrake-clips.json';

export async function readState(folder: string): Promise<ResumeState> {
  try {
    const parsed = JSON.parse(await fsp.readFile(folder + STATE_FILE, 'utf8')) as ResumeState;
    if (parsed?.version === 1 && parsed.videos && typeof parsed.videos === 'object') return parsed;
  } catch {
    // missing or unreadable: nothing is finished
  }
  return { version: 1, videos: {} };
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
