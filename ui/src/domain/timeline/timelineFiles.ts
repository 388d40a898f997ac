// The files each editor-timeline format writes beside the exported clips: one
// table from format to its file name and writer. Pure functions, no I/O.
import { baseName } from '../export/naming';
import { chapterList } from './chapters';
import { timelineCsv } from './csv';
import { edlForSource } from './edl';
import { timelineFcpxml } from './fcpxml';
import { timelineMlt } from './mlt';
import type { TimelineClip, TimelineFormat } from './timelineClip';

/** One file to write: its name in the clips folder and its text (built on demand). */
export interface TimelineFile {
  name: string;
  text: () => string;
}

interface FormatFiles {
  /** The format's file name (an EDL's is per input; this one names the format's failures). */
  name: string;
  /** `sourceName` names a source in per-source file names (as its clips are named). */
  files: (clips: readonly TimelineClip[], title: string, sourceName: (input: string) => string) => TimelineFile[];
}

const one = (name: string, text: (clips: readonly TimelineClip[], title: string) => string): FormatFiles => ({
  name,
  files: (clips, title) => [{ name, text: () => text(clips, title) }],
});

export const TIMELINE_FILES: Record<TimelineFormat, FormatFiles> = {
  csv: one('timeline.csv', (clips) => timelineCsv(clips)),
  chapters: one('chapters.txt', (clips) => chapterList(clips)),
  fcpxml: one('timeline.fcpxml', (clips, title) => timelineFcpxml(clips, title)),
  mlt: one('timeline.mlt', (clips, title) => timelineMlt(clips, title).xml),
  // One EDL per input video (an EDL describes one source); none without clips.
  edl: {
    name: 'timeline.edl',
    files: (clips, _title, sourceName) =>
      [...new Set(clips.map((c) => c.inputPath))].map((input) => ({
        name: `timeline-${sourceName(input)}.edl`,
        text: () => edlForSource(clips.filter((c) => c.inputPath === input), baseName(input)),
      })),
  },
};
