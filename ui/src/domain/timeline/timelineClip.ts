// A clip as an editor timeline sees it: a stretch of a source as it was
// exported (after combining; a stream-copied clip starts at its keyframe), with
// the source's own frame rate and size from ffprobe.
import type { SourceInfo } from '../media/sourceInfo';

export interface TimelineClip {
  inputPath: string;
  /** Trigger id and its title. */
  trigger: string;
  title: string;
  /** Seconds of the source. */
  start: number;
  end: number;
  triggerTime: number;
  source: SourceInfo;
}

export type TimelineFormat = 'csv' | 'edl' | 'fcpxml' | 'mlt' | 'chapters';
export const TIMELINE_FORMATS: readonly TimelineFormat[] = ['csv', 'edl', 'fcpxml', 'mlt', 'chapters'];

/** Escapes text for XML attribute values and element content. */
export function xmlText(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c]!);
}

/** file:// URL of an absolute path, each segment percent-encoded. */
export function fileUrl(path: string): string {
  return 'file://' + path.split('/').map(encodeURIComponent).join('/');
}

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}
