// The interface's start-up sequence and the listeners it registers. The order
// matters: configurations before the inputs (rows show clip counts per
// configuration), credentials before the first input loads, the command line
// after both, listeners before processing may start.
import type { Shell, Unlisten, TriggerRunPayload } from '../../shell/api';
import { log } from '../../support/log';
import type { FrameStore } from '../../stores/frame/frameStore';
import { listenFrameStepKeys } from '../../stores/inputs/frameKeys';

export interface StartupSteps {
  loadConfigs(): Promise<void>;
  fetchCredentials(): Promise<void>;
  restoreInputs(): Promise<void>;
  /** Applies the command line; true when it asked to start processing at once. */
  applyCommandLine(): Promise<boolean>;
  onTriggerRun(payload: TriggerRunPayload): void;
  onJobDone(): void;
  addInput(path: string): void;
  video(): HTMLVideoElement | null;
  initOcr(): Promise<void>;
  startProcessing(): void;
}

/** Dropped files: the accepted videos become inputs, in order. */
export function handleDrop(frame: FrameStore, addInput: (path: string) => void, paths: string[]): void {
  for (const path of frame.onDrop(paths)) addInput(path);
}

/** Runs the start-up sequence; resolves with the removal of every listener it
 *  registered (call it when the root view is torn down). The update check runs
 *  beside it. */
export async function startUp(shell: Shell, frame: FrameStore, steps: StartupSteps): Promise<() => void> {
  const removals: Unlisten[] = [];
  let tornDown = false;
  const teardown = () => {
    tornDown = true;
    for (const remove of removals.splice(0)) remove();
  };
  void frame.checkForUpdate();

  await steps.loadConfigs();
  await steps.fetchCredentials();
  void steps.restoreInputs().catch((error) => log.error('[inputs] restore failed:', error));
  const autoStart = await steps.applyCommandLine();

  const add = async (p: Promise<Unlisten>) => {
    const remove = await p;
    if (tornDown) remove();
    else removals.push(remove);
  };
  await add(shell.listen('trigger-run', (payload) => steps.onTriggerRun(payload)));
  await add(shell.listen('done', () => steps.onJobDone()));
  await add(shell.listen('file-drop', (paths) => handleDrop(frame, steps.addInput, paths)));
  await add(shell.listen('file-drop-hover', (paths) => frame.onDropHover(paths)));
  await add(shell.listen('file-drop-cancelled', () => frame.onDropCancelled()));
  await add(shell.listen('close-requested', () => void shell.window.close()));
  removals.push(listenFrameStepKeys(steps.video));
  await add(shell.listen('updater-status', (event) => frame.onUpdaterStatus(event)));

  void steps.initOcr().catch((error) => log.error('[tesseract] start failed:', error));
  if (autoStart && !tornDown) steps.startProcessing();
  return teardown;
}
