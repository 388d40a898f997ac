// Benchmark driver: ten moments of one recording through the export store and
// the Node shell, as a highlight reel (one ffmpeg run, captions on) or as a
// re-encoded "together" export of the same clips (a run per clip, then the join).
//   node reel.mjs BIN_DIR VIDEO OUT_DIR reel|together [crossfade]
import { ExportStore } from '../../ui/src/stores/export/exportStore';
import { createNodeShell } from '../../ui/src/shell/node';
import { addLogSink } from '../../ui/src/support/log';
import type { Clip } from '../../ui/src/domain/clips/clip';

const [bin, video, out, mode, fade] = process.argv.slice(2);
const clips: Clip[] = Array.from({ length: 10 }, (_, i) => ({
  inputPath: video,
  type: 'kill',
  start: 1 + i * 5.5,
  end: 3 + i * 5.5,
  triggerTime: 2 + i * 5.5,
  score: 10 - i,
}));

// The application logs every ffmpeg line; keep that work, drop the console.
console.log = console.warn = () => undefined;
addLogSink(() => undefined);
const shell = createNodeShell({ executableDir: bin, dataDir: `${out}.data`, cacheDir: `${out}.cache` });
const store = new ExportStore(shell, () => clips, { idleDelayMs: 0, triggerTitle: () => 'Double kill' });
await store.load();
store.setClipsFolder(out);
store.setCombineClips(false);
store.setOutputFilename('bench.mp4');
if (mode === 'reel') {
  store.setSaveMode('reel');
  store.setReel({ pick: 'best', count: 10, captions: true, crossfade: fade === 'crossfade' });
} else {
  store.setSaveMode('together');
  store.setCutMode('reencode');
}
const results = await store.saveAllClips();
const failed = results.filter((r) => r.error);
if (failed.length || results.length !== 1) {
  console.error(failed.map((r) => r.error).join('\n'));
  process.exit(1);
}
