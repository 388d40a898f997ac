// What processing and batch mode need of the export engine (the export store,
// stores/export): the clips folder (every job request's output folder),
// setting it ("--output"), the export options of the command line ("--cut",
// "--vertical", "--timeline", "--reel"), exporting all clips at the end of a run, and
// the settings' load and the stop at the window's close.
import type { CutMode } from '../../domain/export/settings';
import type { TimelineFormat } from '../../domain/timeline/timelineClip';
import type { WrittenFile } from '../../domain/processing/batchOutcome';

export interface ExportEngine {
  /** Always ends with the platform separator. */
  readonly clipsFolder: string;
  /** Normalises (trailing separator) and remembers the folder. */
  setClipsFolder(folder: string): void | Promise<void>;
  /** Sets and remembers how clips are cut. */
  setCutMode(mode: CutMode): void;
  /** Sets and remembers vertical 9:16 clips. */
  setVertical(on: boolean): void;
  /** Exports one highlight reel of the `count` best moments instead of the clips (remembered). */
  setReelCount(count: number): void;
  /** Editor timelines written next to the clips after each export (this run only). */
  setTimelineFormats(formats: readonly TimelineFormat[]): void;
  /** Exports every clip with the settings in force; resolves when done with each file written or attempted. */
  saveAllClips(): Promise<WrittenFile[]>;
  /** Restores the settings (start-up). */
  load(): Promise<void>;
  /** Stops a running export and removes its partial output (window closing). */
  abortExport(): Promise<void>;
}
