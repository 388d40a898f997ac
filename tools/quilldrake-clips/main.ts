// quilldrake-clips: finds and exports the clips of videos without a window.
// See USAGE in options.ts. Progress goes to standard error when it is a
// terminal; one summary line per video goes to standard output at the end.
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { addLogSink } from '../../ui/src/log';
import { runBatch, summaryLine } from './batch';
import { removeScratchNow } from './scratch';
import { gather } from './gather';
import { parseOptions, UsageError, USAGE } from './options';

async function main(argv: string[]): Promise<number> {
  if (argv[0] === 'gather') {
    const args = argv.slice(1);
    const originals: string[] = [];
    for (let i = args.indexOf('--input'); i >= 0; i = args.indexOf('--input')) originals.push(...args.splice(i, 2).slice(1));
    if (args.length < 2) {
      process.stderr.write('Usage: quilldrake-clips gather OUTPUT PART... [--input ORIGINAL_VIDEO]...\n');
      return 2;
    }
    const report = await gather(args[0], args.slice(1), originals);
    for (const error of report.errors) process.stdout.write(`FAILED: ${error}\n`);
    for (const note of report.notes) process.stdout.write(`note: ${note}\n`);
    process.stdout.write(`gathered ${report.moved} files from ${args.length - 1} folders into ${args[0]}\n`);
    return report.errors.length ? 1 : 0;
  }
  let options;
  try {
    options = parseOptions(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    process.stderr.write(`quilldrake-clips: ${error.message}\n\n${USAGE}\n`);
    return 2;
  }
  if (options === 'help') {
    process.stdout.write(USAGE + '\n');
    return 0;
  }
  // The interface logs to the console; here its lines go to standard error when asked for.
  console.log = console.info = console.warn = console.error = () => undefined;
  if (options.verbose) addLogSink((level, line) => process.stderr.write(`${level === 'info' ? '' : level + ': '}${line}\n`));

  const bin = options.bin ?? process.env.QUILLDRAKE_BIN ?? dirname(fileURLToPath(import.meta.url));
  const tty = process.stderr.isTTY && !options.verbose;
  let last = '';
  // SIGINT/SIGTERM: the running job and ffmpeg are stopped, the partial file and
  // the scratch folder removed, and the run ends with what it wrote recorded. A
  // second signal ends the process at once (the scratch folder still removed).
  const stop = new AbortController();
  let scratch: string | null = null;
  let signalled: NodeJS.Signals | null = null;
  const onSignal = (signal: NodeJS.Signals) => {
    if (signalled) {
      if (scratch) removeScratchNow(scratch);
      process.exit(signal === 'SIGINT' ? 130 : 143);
    }
    signalled = signal;
    process.stderr.write(`${tty ? '\r\x1b[K' : ''}quilldrake-clips: ${signal}: stopping\n`);
    stop.abort();
  };
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);
  const report = await runBatch(options, bin, {
    stop: stop.signal,
    scratch: (dir) => (scratch = dir),
    progress: tty
      ? (video, index, count, percent) => {
          const line = `[${index + 1}/${count}] ${video.slice(video.lastIndexOf('/') + 1)} ${percent.toFixed(0)}%`;
          if (line !== last) process.stderr.write(`\r\x1b[K${line}`);
          last = line;
        }
      : undefined,
  });
  if (tty && last) process.stderr.write('\r\x1b[K');
  for (const video of report.videos) process.stdout.write(summaryLine(video) + '\n');
  for (const error of report.otherErrors) process.stdout.write(`FAILED: ${error}\n`);
  if (signalled) return signalled === 'SIGINT' ? 130 : 143;
  return report.ok ? 0 : 1;
}

main(process.argv.slice(2)).then(
  (code) => process.exit(code),
  (error: Error) => {
    process.stderr.write(`quilldrake-clips: ${error.message}\n`);
    process.exit(1);
  },
);
