// Benchmark driver: a separate stream-copy export of ten clips through the
// export store and the Node shell, or (with --script) the same ffmpeg commands
// as a plain shell script for the reference run.
//   node export-ten.mjs BIN_DIR VIDEO OUT_DIR [--script | --one MODE]
// --one MODE exports a single 30 s clip (5.5 s to 35.5 s) with the cut mode
// MODE (copy, exact, reencode) instead.
import { ExportStore } from '../../ui/src/stores/export/exportStore';
import { cutArgs } from '../../ui/src/domain/media/ffmpegArgs';
import { clipOutputPath } from '../../ui/src/domain/export/naming';
import { createNodeShell } from '../../ui/src/shell/node';
import { addLogSink } from '../../ui/src/support/log';
import type { Clip } from '../../ui/src/domain/clips/clip';

const [bin, video, out, flag] = process.argv.slice(2);
const one = flag === '--one' ? (process.argv[6] as 'copy' | 'exact' | 'reencode') : null;
const clips: Clip[] = one
  ? [{ inputPath: video, type: 'kill', start: 5.5, end: 35.5, triggerTime: 8 }]
  : Array.from({ length: 10 }, (_, i) => ({ inputPath: video, type: 'kill', start: 2 + i * 5.5, end: 6 + i * 5.5, triggerTime: 3 + i * 5.5 }));

function quote(arg: string): string {
  return `'${arg.replaceAll("'", "'\\''")}'`;
}

if (flag === '--script') {
  const lines = clips.map((clip, i) => {
    const path = clipOutputPath(out, clip, i + 1).path;
    return [`${bin}/ffmpeg`, ...cutArgs(video, path, clip, false)].map(quote).join(' ') + ' </dev/null >/dev/null 2>&1';
  });
  console.log(['#!/bin/sh', ...lines].join('\n'));
} else {
  // The application logs every ffmpeg line; keep that work, drop the console.
  console.log = console.warn = () => undefined;
  let lines = 0;
  addLogSink(() => lines++);
  const shell = createNodeShell({ executableDir: bin, dataDir: `${out}.data`, cacheDir: `${out}.cache` });
  const store = new ExportStore(shell, () => clips, { idleDelayMs: 0 });
  await store.load();
  store.setClipsFolder(out);
  store.setCombineClips(false);
  if (one) store.setCutMode(one);
  const results = await store.saveAllClips();
  const failed = results.filter((r) => r.error);
  if (failed.length || results.length !== clips.length) {
    console.error(failed.map((r) => r.error).join('\n'));
    process.exit(1);
  }
}
