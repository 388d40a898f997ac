// quilldrake-clips --watch: follows a recording folder and processes each new
// video once it is complete (completion.ts), through the same run as the other
// modes (runBatch, over that one video), so its clips, clips.json and resume
// records are those of a run over it, and a restart skips what is done. Videos
// already in the folder are processed when not done before; a video replaced
// later is processed again; one that fails is reported and the watch goes on.
//
// File events come from the kernel (inotify, through Node's fs.watch); a
// listing every few seconds catches what events cannot report (a full event
// queue, file systems without events). Only the folder itself is followed, so
// an output folder inside it is never read. Hidden files (a recorder's
// temporary names) are left alone.
//
// Everything runs on the main thread: the follow loop keeps looking while one
// video at a time is processed. Log lines go to standard output.
import { watch, promises as fsp, type FSWatcher } from 'node:fs';
import { basename, resolve } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { isVideoPath } from '../../ui/src/domain/inputs/input';
import { runBatch, summaryLine, type BatchReport } from './batch';
import { CompletionTracker, fileMark, sameMark, type FileMark } from './completion';
import type { ClipsOptions } from './options';
import { readState } from './resume';
import { keepTimelines, timelinesBefore } from './watchTimelines';

/** A file unchanged this long (and not open for writing) is complete. */
const SETTLE_MS = 1000;
const POLL_MS = 250;
/** How often a settled file held open for writing is looked at again. */
const HELD_RESCAN_MS = 1000;
/** Listings of the folder beside its file events; without events, more often. */
const LIST_MS = 5000;
const LIST_WITHOUT_EVENTS_MS = 1000;

export interface WatchHooks {
  /** Ends the watch: the running job and export stop, nothing more starts. */
  stop: AbortSignal;
  /** Each run's scratch folder, once made (for removal when the process must end at once). */
  scratch?: (dir: string) => void;
  /** Draw the current video's progress on standard error (a terminal). */
  tty: boolean;
}

/** Follows `options.watch` until `hooks.stop`; throws when it cannot start or the folder goes. */
export async function watchFolder(options: ClipsOptions, binDir: string, hooks: WatchHooks): Promise<void> {
  const folder = await watchedFolder(options.watch!);
  const output = resolve(options.output) + '/';
  const outputReal = await fsp.realpath(output).then((path) => path + '/', () => output);
  if (outputReal === folder) {
    throw new Error(`The output folder ${output} is the watched folder: its clips would be taken for new recordings; give a folder inside it, such as ${folder}clips`);
  }
  // The configuration and its job request are checked before anything is written.
  await runBatch({ ...options, videos: [] }, binDir, { stop: hooks.stop, scratch: hooks.scratch });
  if (hooks.stop.aborted) return;
  await fsp.mkdir(output, { recursive: true }).catch((error: Error) => {
    throw new Error(`Cannot create the output folder ${output}: ${error.message}`);
  });

  let progressShown = false;
  const log = (line: string) => {
    if (progressShown) process.stderr.write('\r\x1b[K');
    progressShown = false;
    process.stdout.write(line + '\n');
  };
  const gone = new AbortController();
  const stop = AbortSignal.any([hooks.stop, gone.signal]);

  const tracker = new CompletionTracker(SETTLE_MS, HELD_RESCAN_MS);
  /** Files decided (processed, or complete and unchanged since): not looked at again until they change. */
  const decided = new Map<string, FileMark>();
  const announced = new Set<string>();
  /** Complete videos waiting for their run, and those in the run now. */
  const queue = new Map<string, FileMark>();
  let current = new Map<string, FileMark>();
  /** How a video was when last found complete, if it was. */
  const knownMark = (path: string) => current.get(path) ?? queue.get(path) ?? decided.get(path);
  let wake = () => undefined as void;
  stop.addEventListener('abort', () => wake(), { once: true });
  let listNow = false;

  const pathOf = (name: string): string | null => (name.startsWith('.') || name.includes('/') || !isVideoPath(name) ? null : folder + name);
  let watcher: FSWatcher | null = null;
  const listMs = () => (watcher ? LIST_MS : LIST_WITHOUT_EVENTS_MS);
  try {
    watcher = watch(folder, { persistent: false }, (event, name) => {
      const path = name === null ? null : pathOf(String(name));
      if (path) tracker.changed(path);
      // Unnamed events, and the folder itself removed or moved: look now.
      else if (event === 'rename' || name === null) listNow = true;
    });
    watcher.on('error', (error) => {
      log(`warning: the file events of ${folder} stopped (${error.message}); looking every ${LIST_WITHOUT_EVENTS_MS / 1000} s instead`);
      watcher?.close();
      watcher = null;
    });
  } catch (error) {
    const reason = (error as NodeJS.ErrnoException).code === 'ENOSPC' ? 'the limit of inotify watches is reached (fs.inotify.max_user_watches)' : (error as Error).message;
    log(`warning: cannot follow ${folder} with file events (${reason}); looking every ${LIST_WITHOUT_EVENTS_MS / 1000} s instead`);
  }

  /** Puts every video of the folder not decided as it is now into the tracker. */
  const list = async (): Promise<number> => {
    let names: string[];
    try {
      names = await fsp.readdir(folder);
    } catch (error) {
      const code = (error as NodeJS.ErrnoException).code;
      throw new Error(code === 'ENOENT' || code === 'ENOTDIR' ? `The watched folder ${folder} is gone` : `The watched folder ${folder} cannot be read: ${(error as Error).message}`);
    }
    let count = 0;
    for (const name of names) {
      const path = pathOf(name);
      if (!path) continue;
      const mark = await fileMark(path);
      if (typeof mark === 'string') continue;
      count++;
      const before = knownMark(path);
      if (!before || !sameMark(before, mark)) tracker.found(path);
    }
    return count;
  };

  const processVideos = async (batch: Map<string, FileMark>, doneBefore: boolean) => {
    const videos = [...batch.keys()];
    if (!doneBefore || options.force) log(`processing ${basename(videos[0])}`);
    const timelines = await timelinesBefore(output, options.timelines);
    let report: BatchReport;
    try {
      report = await runBatch({ ...options, videos }, binDir, {
        stop,
        scratch: hooks.scratch,
        progress: hooks.tty
          ? (video, _index, _count, percent) => {
              process.stderr.write(`\r\x1b[K${basename(video)} ${percent.toFixed(0)}%`);
              progressShown = true;
            }
          : undefined,
      });
    } catch (error) {
      report = { videos: videos.map((video) => ({ video, status: 'failed', clips: 0, written: 0, errors: [(error as Error).message] })), otherErrors: [], ok: false };
    }
    const processed = report.videos.filter((s) => s.status === 'done').map((s) => s.video);
    if (options.timelines.length && processed.length) {
      for (const problem of await keepTimelines(output, options.timelines, timelines, processed)) report.otherErrors.push(problem);
    }
    const before = report.videos.filter((s) => s.status === 'skipped' && !s.note);
    if (before.length) {
      const names = before.map((s) => basename(s.video));
      const shown = names.length > 5 ? `${names.slice(0, 5).join(', ')} and ${names.length - 5} more` : names.join(', ');
      log(`${names.length} video${names.length === 1 ? '' : 's'} done by an earlier run: ${shown}`);
    }
    for (const summary of report.videos) if (!before.includes(summary)) log(summaryLine(summary));
    for (const error of report.otherErrors) log(`FAILED: ${error}`);
    // Stopped videos are not decided: a restart takes them again.
    if (!stop.aborted) for (const [path, mark] of batch) decided.set(path, mark);
  };

  const worker = (async () => {
    while (!stop.aborted) {
      if (queue.size === 0) {
        await new Promise<void>((resolve) => (wake = resolve));
        continue;
      }
      // One run per video when a stitched file is made per video, and with
      // --force (each is processed again: its clips come as it is done).
      const next = await nextBatch(queue, output, options.mode === 'separate' && !options.force);
      for (const path of next.gone) {
        queue.delete(path);
        log(`${basename(path)} was removed before it was processed`);
      }
      if (next.videos.size === 0) continue;
      for (const path of next.videos.keys()) queue.delete(path);
      current = next.videos;
      await processVideos(next.videos, next.doneBefore);
      current = new Map();
      if (queue.size === 0 && tracker.size === 0 && !stop.aborted) log(`watching ${folder} for new videos`);
    }
  })();

  const follow = async () => {
    const count = await list();
    log(`watching ${folder}: each new video is processed once complete; clips go to ${output}`);
    log(count ? `${count} video${count === 1 ? '' : 's'} already in ${folder}: processing those not done before` : `no videos in ${folder} yet`);
    let nextList = performance.now() + listMs();
    while (!stop.aborted) {
      if (listNow || performance.now() >= nextList) {
        listNow = false;
        await list();
        nextList = performance.now() + listMs();
      }
      const report = await tracker.check();
      for (const path of report.gone) {
        if (announced.delete(path)) log(`${basename(path)} was removed before it was complete`);
      }
      for (const { path, mark } of report.waiting) {
        const before = knownMark(path);
        if (announced.has(path) || (before && sameMark(before, mark))) continue;
        announced.add(path);
        log(`waiting for ${basename(path)} to be complete`);
      }
      for (const [path, writers] of report.held) {
        const names = writers.map((w) => `${w.command} (pid ${w.pid})`).join(', ');
        log(`${basename(path)} is open for writing by ${names}: waiting for it to be closed`);
      }
      for (const { path, mark } of report.complete) {
        announced.delete(path);
        const before = knownMark(path);
        if (before && sameMark(before, mark)) continue;
        queue.delete(path);
        queue.set(path, mark);
        wake();
      }
      await delay(POLL_MS, undefined, { signal: stop }).catch(() => undefined);
    }
  };

  try {
    await follow();
  } catch (error) {
    gone.abort();
    throw error;
  } finally {
    watcher?.close();
    wake();
    await worker;
  }
}

/** The next videos to run: when `grouped`, those an earlier run finished as
 *  they are now, all at once (the run skips them quickly, or processes them
 *  again when its settings changed); otherwise the first one waiting. Also
 *  the waiting videos that are gone. */
async function nextBatch(queue: Map<string, FileMark>, output: string, grouped: boolean): Promise<{ videos: Map<string, FileMark>; doneBefore: boolean; gone: string[] }> {
  const state = await readState(output);
  const done = new Map<string, FileMark>();
  const gone: string[] = [];
  let first: [string, FileMark] | null = null;
  for (const [path, mark] of queue) {
    const info = await fsp.stat(path).catch(() => null);
    if (!info) {
      gone.push(path);
      continue;
    }
    first ??= [path, mark];
    const record = state.videos[path];
    if (record?.status === 'done' && record.size === info.size && record.mtimeMs === info.mtimeMs) done.set(path, mark);
  }
  if (grouped && done.size) return { videos: done, doneBefore: true, gone };
  return { videos: new Map(first ? [first] : []), doneBefore: first !== null && done.has(first[0]), gone };
}

/** The folder to follow, resolved, with a trailing "/"; throws when it is not one. */
async function watchedFolder(path: string): Promise<string> {
  const real = await fsp.realpath(path).catch(() => null);
  const info = real ? await fsp.stat(real).catch(() => null) : null;
  if (!real || !info) throw new Error(`The watched folder ${resolve(path)} does not exist`);
  if (!info.isDirectory()) throw new Error(`The watched folder ${resolve(path)} is not a folder`);
  return real === '/' ? real : real + '/';
}
