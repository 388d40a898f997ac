// The whole interface root over the fake shell, with an export engine stand-in
// that records when it ran.
import { RootStore } from '../stores/root/rootStore';
import { createFakeShell, type FakeShell } from '../shell/fake';
import type { ExportEngine } from '../stores/processing/exportEngine';
import type { WrittenFile } from '../domain/processing/batchOutcome';
import type { CutMode } from '../domain/export/settings';
import type { Telemetry } from '../support/telemetry';
import { FakeVideo } from './fakeVideo';
import { USER_CONFIGS } from './stores';

export class RecordingExporter implements ExportEngine {
  clipsFolder = '/home/user/Videos/';
  exports = 0;
  cutMode: CutMode = 'copy';
  vertical = false;
  timelineFormats: readonly string[] = [];
  reelCount: number | null = null;
  setReelCount(count: number): void {
    this.reelCount = count;
  }
  setCutMode(mode: CutMode): void {
    this.cutMode = mode;
  }
  setVertical(on: boolean): void {
    this.vertical = on;
  }
  setTimelineFormats(formats: readonly string[]): void {
    this.timelineFormats = formats;
  }
  constructor(private readonly shell: FakeShell) {}
  async load(): Promise<void> {}
  async abortExport(): Promise<void> {}
  setClipsFolder(folder: string): void {
    this.clipsFolder = folder.endsWith('/') ? folder : folder + '/';
  }
  /** What the next exports report (each file written or attempted). */
  results: WrittenFile[] = [];
  async saveAllClips(): Promise<WrittenFile[]> {
    this.shell.calls.push('export');
    await new Promise((resolve) => setTimeout(resolve, 5));
    this.exports++;
    this.shell.calls.push('export done');
    return this.results.slice();
  }
}

export interface TrackedEvent {
  event: string;
  properties: Record<string, unknown>;
}

export function makeApp(options: { shell?: FakeShell; configs?: object[]; now?: () => number } = {}) {
  const shell = options.shell ?? createFakeShell();
  for (const config of options.configs ?? []) {
    shell.files.set(`${USER_CONFIGS}/${(config as { id: string }).id}.json`, JSON.stringify(config));
  }
  const events: TrackedEvent[] = [];
  const exceptions: unknown[] = [];
  const telemetry: Telemetry = {
    track: (event, properties) => void events.push({ event, properties: properties ?? {} }),
    captureException: (error) => void exceptions.push(error),
  };
  let exporter!: RecordingExporter;
  const app = new RootStore(shell, {
    exporter: () => (exporter = new RecordingExporter(shell)),
    telemetry: () => telemetry,
    now: options.now,
  });
  const video = new FakeVideo();
  app.player.attach(video);
  return { app, shell, video, exporter, events, exceptions };
}

/** Waits (bounded) until `check` holds; throws with `what` otherwise. */
export async function until(check: () => boolean, what: string, limitMs = 5000): Promise<void> {
  const end = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}
