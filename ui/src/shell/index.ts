// The shell the application uses: the real bridge inside the desktop window, the
// in-memory fake anywhere else (browser tests, the development server). Stores
// take a `Shell` as a constructor argument; only the application's root picks
// this instance.
import type { Shell } from './api';
import { createBridgeShell, hasBridge } from './bridge';
import { createFakeShell } from './fake';

export type * from './api';

export function defaultShell(): Shell {
  return hasBridge() ? createBridgeShell() : createFakeShell();
}
