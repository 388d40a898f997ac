// State the application frame owns: the file-drop colour, the update flow, the
// timeline view and the "Visualize triggers" flag. One instance per window, on
// the interface thread.
import { makeAutoObservable } from 'mobx';
import type { Shell, UpdateManifest } from '../../shell/api';
import { log, SHELL_TAG } from '../../support/log';
import { acceptedDrops, hoverState, type DropState } from '../../domain/inputs/fileDrop';
import { errorText } from '../../support/errors';

/** Where the update flow is; the update panel shows all but "checking", "up-to-date" and "skipped". */
export type UpdateState = 'checking' | 'up-to-date' | 'update-available' | 'updating' | 'updated' | 'error' | 'skipped';

/** What the area under the status bar shows: the trigger lanes or the stats graph. */
export type BottomView = 'clips-timeline' | 'stats-graph';

export class FrameStore {
  dropState: DropState = null;
  updateState: UpdateState = 'checking';
  manifest: UpdateManifest | null = null;
  updateError: string | null = null;
  bottomView: BottomView = 'clips-timeline';
  visualizeAll = false;

  constructor(private readonly shell: Shell) {
    makeAutoObservable<FrameStore, 'shell'>(this, { shell: false });
  }

  // --- file drop -------------------------------------------------------------

  onDropHover(paths: string[]): void {
    log.info(SHELL_TAG, 'file-drop-hover', paths);
    this.dropState = hoverState(paths, this.dropState);
  }

  /** Returns the paths to add, in order. */
  onDrop(paths: string[]): string[] {
    log.info(SHELL_TAG, 'file-drop', paths);
    this.dropState = null;
    return acceptedDrops(paths);
  }

  onDropCancelled(): void {
    log.info(SHELL_TAG, 'file-drop-cancelled');
    this.dropState = null;
  }

  // --- update flow -----------------------------------------------------------

  async checkForUpdate(): Promise<void> {
    log.info('[updater] checking for update...');
    let manifest: UpdateManifest | null;
    try {
      manifest = await this.shell.updater.check();
    } catch (error) {
      // The state stays as it is unless a status event reports the error.
      log.warn('[updater] check failed:', error);
      return;
    }
    this.applyCheck(manifest);
  }

  private applyCheck(manifest: UpdateManifest | null): void {
    if (manifest) {
      this.manifest = manifest;
      log.info('[updater] update available: ' + manifest.version);
      log.info('[updater]', manifest);
      this.updateState = 'update-available';
    } else {
      log.info('[updater] up to date \u2714\uFE0F');
      if (this.updateState === 'checking') this.updateState = 'up-to-date';
    }
  }

  onUpdaterStatus(event: { status: string; error?: string }): void {
    log.info('[updater] update status', event);
    if (event.status === 'PENDING') this.updateState = 'updating';
    else if (event.status === 'DONE') this.updateState = 'updated';
    else if (event.status === 'ERROR') {
      this.updateError = event.error ?? 'Unknown error';
      log.error('[updater] update error: ' + this.updateError);
      this.updateState = 'error';
    }
  }

  async installUpdate(): Promise<void> {
    log.info('[updater] updating...');
    this.updateState = 'updating';
    try {
      await this.shell.updater.install();
    } catch (error) {
      // The shell also reports the failure as an "ERROR" status event.
      this.onUpdaterStatus({ status: 'ERROR', error: errorText(error) });
      return;
    }
    if ((this.updateState as UpdateState) === 'error') return;
    this.updateState = 'updated';
    await this.relaunch();
  }

  skipUpdate(): void {
    this.updateState = 'skipped';
  }

  async relaunch(): Promise<void> {
    await this.shell.process.relaunch();
  }

  // --- timeline area ---------------------------------------------------------

  setBottomView(view: BottomView): void {
    this.bottomView = view;
  }

  setVisualizeAll(on: boolean): void {
    this.visualizeAll = on;
  }
}
