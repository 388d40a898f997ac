// The root store as the page builds it: over `shell`, with the interface OCR
// service for the live preview and the page's pacing of progress redraws.
import type { Shell } from '../../shell/api';
import { RootStore, type RootStoreOptions } from './rootStore';

/** `extra` adds options the page provides (the interface OCR service, the redraw pacing). */
export function createRootStore(shell: Shell, extra: Partial<RootStoreOptions> = {}): RootStore {
  return new RootStore(shell, extra);
}
