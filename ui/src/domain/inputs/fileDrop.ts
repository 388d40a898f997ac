// Drag-and-drop of files onto the window: hover colours and which dropped paths
// become inputs.

export const VIDEO_EXTENSIONS = ['flv', 'mp4', 'm3u8', 'ts', '3gp', 'mov', 'avi', 'wmv', 'mkv', 'webm'] as const;

export type DropState = 'hover' | 'error' | null;

/** The text after the last "." of the file name, or null when it has none. */
export function extensionOf(path: string): string | null {
  const name = path.split(/[\\/]/).pop() ?? '';
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1);
}

export function hasVideoExtension(path: string): boolean {
  const ext = extensionOf(path);
  return ext !== null && (VIDEO_EXTENSIONS as readonly string[]).includes(ext);
}

/** State while `paths` are dragged over the window; an empty list changes nothing. */
export function hoverState(paths: readonly string[], current: DropState): DropState {
  if (paths.length === 0) return current;
  return paths.every(hasVideoExtension) ? 'hover' : 'error';
}

/** The dropped paths that become inputs, in order; folders and other files are ignored. */
export function acceptedDrops(paths: readonly string[]): string[] {
  return paths.filter(hasVideoExtension);
}
