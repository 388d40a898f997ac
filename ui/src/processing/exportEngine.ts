// What processing and batch mode need of the export engine (ui/src/export):
// the clips folder (every job request's output folder), setting it
// ("--output"), and exporting all clips at the end of a run.
export interface ExportEngine {
  /** Always ends with the platform separator. */
  readonly clipsFolder: string;
  /** Normalises (trailing separator) and remembers the folder. */
  setClipsFolder(folder: string): void | Promise<void>;
  /** Exports every clip with the settings in force; resolves when done. */
  saveAllClips(): Promise<unknown>;
  /** Restores the settings (start-up). */
  load?(): Promise<void>;
  /** Stops a running export and removes its partial output (window closing). */
  abortExport?(): Promise<void>;
}
