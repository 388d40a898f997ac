// The application as the page runs it: the stores over `shell`, with the
// export engine (the re-encode check looks at every input of the list).
import type { Shell } from '../shell/api';
import { App, type AppOptions } from './app';
import { ExportStore } from '../export/exportStore';

/** `extra` adds options the page provides (the interface OCR service). */
export function createApp(shell: Shell, extra: Partial<AppOptions> = {}): App {
  return new App(shell, {
    exporter: (s, clips, inputs) => new ExportStore(s, () => clips.clips, { inputs: () => inputs.list.map((i) => i.path) }),
    ...extra,
  });
}
