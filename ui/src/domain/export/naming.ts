// Names of exported files: per-clip output paths, stitching parts, the default
// stitched file name, and the checks on the names the user types. Pure functions.
import { VIDEO_EXTENSIONS } from '../inputs/input';
import type { Clip } from '../clips/clip';

/** Folder separator of this platform; every clips folder ends with it. */
export const SEPARATOR = '/';

export function normaliseFolder(folder: string): string {
  return folder.endsWith(SEPARATOR) ? folder : folder + SEPARATOR;
}

/** Last path component. */
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf(SEPARATOR) + 1);
}

/** Folder part of a path, with its trailing separator ("" for a bare name). */
export function folderOf(path: string): string {
  return path.slice(0, path.lastIndexOf(SEPARATOR) + 1);
}

/** The text after the last "." of the file name, or the whole name when it has none. */
export function extensionOf(path: string): string {
  const name = baseName(path);
  return name.slice(name.lastIndexOf('.') + 1);
}

/** `name` with the first "." + its extension replaced by `replacement` + "." + extension. */
function insertBeforeExtension(name: string, replacement: string): string {
  const ext = extensionOf(name);
  const marker = '.' + ext;
  const at = name.indexOf(marker);
  if (at < 0 || name.lastIndexOf('.') < 0) return name + replacement;
  return name.slice(0, at) + replacement + marker + name.slice(at + marker.length);
}

export interface OutputPath {
  path: string;
  /** Warning lines to log (the m3u8 rule). */
  warnings: string[];
}

/** Output of the `n`-th (1-based) clip of its input: "<name>-<trigger>-<n>.<ext>"
 *  in the clips folder, <name> being the input's file name or `inputName` (see
 *  `inputNames`); a playlist input (.m3u8) is written as .ts. */
export function clipOutputPath(clipsFolder: string, clip: Pick<Clip, 'inputPath' | 'type'>, n: number, inputName?: string): OutputPath {
  const name = insertBeforeExtension(inputName ?? baseName(clip.inputPath), `-${clip.type}-${n}`);
  let path = normaliseFolder(clipsFolder) + name;
  const warnings: string[] = [];
  if (path.endsWith('.m3u8')) {
    path = path.slice(0, -'m3u8'.length) + 'ts';
    warnings.push('[export] Clipping from .m3u8 playlist; assuming .ts extension for output', `[export] New output path: ${path}`);
  }
  return { path, warnings };
}

/** The name each input's clips are named after, unique per input: its file
 *  name, or for a later input whose file name an earlier one has (two folders
 *  holding "match.mp4") the name with " (2)", " (3)"... before the extension.
 *  Deterministic for a given order; the first input of a name keeps it. */
export function inputNames(inputs: readonly string[]): Map<string, string> {
  const ordered = [...new Set(inputs)];
  const own = new Set(ordered.map(baseName));
  const taken = new Set<string>();
  const names = new Map<string, string>();
  for (const input of ordered) {
    let name = baseName(input);
    for (let k = 2; taken.has(name); k++) {
      const candidate = insertBeforeExtension(baseName(input), ` (${k})`);
      if (!own.has(candidate)) name = candidate;
    }
    taken.add(name);
    names.set(input, name);
  }
  return names;
}

/** "<folder>.<name>.partial-<tag>.<ext>": where a file is written before it is
 *  renamed to `path`; hidden, and never taken for a finished file. Keeps the
 *  extension, by which ffmpeg picks the container. */
export function partialPath(path: string, tag: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  return `${folderOf(path)}.${stem}.partial-${tag}${ext}`;
}

/** Position (1-based) of each clip among the clips of its input, in list order. */
export function numberPerInput<T extends Pick<Clip, 'inputPath'>>(clips: readonly T[]): number[] {
  const seen = new Map<string, number>();
  return clips.map((clip) => {
    const n = (seen.get(clip.inputPath) ?? 0) + 1;
    seen.set(clip.inputPath, n);
    return n;
  });
}

/** The k-th stitching part: the output filename with "#k" before its extension, in `tempDir`. */
export function partPath(tempDir: string, outputFilename: string, k: number): string {
  return normaliseFolder(tempDir) + insertBeforeExtension(outputFilename, `#${k}`);
}

/** "2023-1-5 9-3-7.mp4" for 5 January 2023, 09:03:07 local time. */
export function defaultOutputFilename(now: Date): string {
  const day = [now.getFullYear(), now.getMonth() + 1, now.getDate()].join('-');
  const time = [now.getHours(), now.getMinutes(), now.getSeconds()].join('-');
  return `${day} ${time}.mp4`;
}

/** The error to show under the filename field, or null when the name is usable. */
export function validateOutputFilename(name: string): string | null {
  if (name === '') return 'Filename is required';
  if (!VIDEO_EXTENSIONS.includes(extensionOf(name))) return 'Invalid/missing extension (e.g. .mp4)';
  if (name.includes(SEPARATOR) || name === '.' || name === '..') return 'Filename must not contain "/"';
  if (name.startsWith('.')) return name.lastIndexOf('.') === 0 ? 'Filename needs a name before the extension' : 'Filename must not start with "." (a hidden file)';
  return null;
}

/** Whether stitching needs re-encoding: some input's extension differs from the
 *  output's (a .m3u8 input counts as .ts). Extensions compare exactly as written. */
export function inputsDifferFromOutput(inputPaths: readonly string[], outputFilename: string): boolean {
  const out = extensionOf(outputFilename);
  return inputPaths.some((input) => {
    const ext = extensionOf(input);
    return !(ext === out || (ext === 'm3u8' && out === 'ts'));
  });
}
