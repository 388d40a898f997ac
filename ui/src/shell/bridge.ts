// The real shell: commands over the WebKitGTK script-message channel (wire format
// in api.ts). To be completed with the desktop shell.
import type { Shell } from './api';

export function hasBridge(): boolean {
  return typeof window !== 'undefined' && !!(window as any).webkit?.messageHandlers?.quilldrake;
}

export function createBridgeShell(): Shell {
  throw new Error('the desktop bridge is not available');
}
