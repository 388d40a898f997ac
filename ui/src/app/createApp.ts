// The application as the page runs it: the stores over `shell`, with the
// export engine.
import type { Shell } from '../shell/api';
import { App, type AppOptions } from './app';
import type { ExportEngine } from '../processing/exportEngine';
import { log } from '../log';

/** Keeps the clips folder until the export engine is wired in. */
class ClipsFolderOnly implements ExportEngine {
  clipsFolder = '';
  constructor(private readonly shell: Shell) {}
  async load(): Promise<void> {
    this.clipsFolder = (await this.shell.store.get('clipsFolder')) ?? (await this.shell.path.videoDir());
  }
  setClipsFolder(folder: string): void {
    this.clipsFolder = folder.endsWith('/') ? folder : folder + '/';
    void this.shell.store.set('clipsFolder', this.clipsFolder);
  }
  async saveAllClips(): Promise<unknown> {
    log.warn('[export] Export is not available in this build');
    return [];
  }
}

/** `extra` adds options the page provides (the interface OCR service). */
export function createApp(shell: Shell, extra: Partial<AppOptions> = {}): App {
  return new App(shell, { exporter: (s) => new ClipsFolderOnly(s), ...extra });
}
