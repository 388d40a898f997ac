// An in-memory shell for browser and unit tests. To be completed with the
// interface model.
import type { Shell } from './api';

export function createFakeShell(): Shell {
  throw new Error('the fake shell is not available yet');
}
