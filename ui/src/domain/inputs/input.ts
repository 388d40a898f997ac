// An input video and what the player learned about it. Field names are also
// the keys of the stored list ("inputs"); `error` is kept in memory only.
export interface InputMetadata {
  duration: number;
  videoWidth: number;
  videoHeight: number;
}

export interface Input {
  path: string;
  /** Percent processed, 0–100; written only by the processing controller. */
  progress?: number;
  metadata?: InputMetadata;
  /** Why the last run of this input failed (refused or ended abnormally). */
  error?: string;
}

/** Accepted video extensions, compared exactly (lower case). */
export const VIDEO_EXTENSIONS: readonly string[] = ['flv', 'mp4', 'm3u8', 'ts', '3gp', 'mov', 'avi', 'wmv', 'mkv', 'webm'];

/** Last component of a path, split at both "\" and "/". */
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

/** The text after the last "." of the file name, or null when it has none. */
export function extensionOf(path: string): string | null {
  const name = fileName(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1);
}

export function isVideoPath(path: string): boolean {
  const extension = extensionOf(path);
  return extension !== null && VIDEO_EXTENSIONS.includes(extension);
}
