// Drag-and-drop of files onto the window: hover colours and which dropped paths
// become inputs (the videos, by the inputs' own extension rule).
import { isVideoPath } from './input';

export type DropState = 'hover' | 'error' | null;

/** State while `paths` are dragged over the window; an empty list changes nothing. */
export function hoverState(paths: readonly string[], current: DropState): DropState {
  if (paths.length === 0) return current;
  return paths.every(isVideoPath) ? 'hover' : 'error';
}

/** The dropped paths that become inputs, in order; folders and other files are ignored. */
export function acceptedDrops(paths: readonly string[]): string[] {
  return paths.filter(isVideoPath);
}
