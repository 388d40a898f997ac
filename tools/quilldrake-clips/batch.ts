// One quilldrake-clips run: every video through quilldrake-job with the
// configuration's job request, results judged by the interface's clip
// detection into the interface's clips store, then the export engine and
// clips.json, as the application's batch mode does. Videos finished by an
// earlier run into the same folder are skipped.
//
// Nothing in the output folder is touched before the options, the
// configuration and its job request are checked. A run replaces or removes
// only files a run of this tool wrote and recorded (see resume.ts); videos
// that fail keep their earlier clips and clips.json entries.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { promises as fsp } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { createContext, Script } from 'node:vm';
import { reaction } from 'mobx';
import { ClipsStore } from '../../ui/src/stores/clips/clipsStore';
import { ConfigStore } from '../../ui/src/stores/configs/configStore';
import { ClipDetector } from '../../ui/src/stores/detection/detect';
import { ExportStore, type ExportResult } from '../../ui/src/stores/export/exportStore';
import { ProcessRunner } from '../../ui/src/stores/media/ffmpegProcess';
import { probeArgs } from '../../ui/src/domain/media/ffmpegArgs';
import { validateOutputFilename } from '../../ui/src/domain/export/naming';
import { parseProbe } from '../../ui/src/domain/media/sourceInfo';
import { isVideoPath, type Input } from '../../ui/src/domain/inputs/input';
import { InputsStore } from '../../ui/src/stores/inputs/inputsStore';
import { PlayerStore } from '../../ui/src/stores/inputs/player';
import { buildJobRequest } from '../../ui/src/domain';
import { SeriesStore } from '../../ui/src/stores/series/seriesStore';
import type { Shell } from '../../ui/src/shell/api';
import { createNodeShell, writeAtomically } from '../../ui/src/shell/node';
import type { ClipsOptions } from './options';
import { isComplete, isTogetherComplete, markOf, ownFiles, readClipsJson, readState, togetherKey, writeState, type ClipsJsonEntry, type FileMark, type ResumeState } from './resume';
import { makeScratch, removeScratchNow, removeStaleScratch } from './scratch';

export interface VideoSummary {
  video: string;
  status: 'done' | 'skipped' | 'failed';
  clips: number;
  written: number;
  errors: string[];
  /** Why a video was skipped, when not because it was finished before. */
  note?: string;
}

export interface BatchReport {
  videos: VideoSummary[];
  /** Files that are not a video's (stitched file, timelines, clips.json) and failed. */
  otherErrors: string[];
  ok: boolean;
}

export interface BatchHooks {
  /** Progress of the current video, 0..100. */
  progress?: (video: string, index: number, count: number, percent: number) => void;
  /** Stops the run: the running job and export end, no further video starts. */
  stop?: AbortSignal;
  /** The run's scratch folder, once made (for removal when the process must end at once). */
  scratch?: (dir: string) => void;
}

export async function runBatch(options: ClipsOptions, binDir: string, hooks: BatchHooks = {}): Promise<BatchReport> {
  const output = resolve(options.output) + '/';
  const videos = [...new Set(options.videos.map((v) => resolve(v)))];
  if (options.filename !== null) {
    const error = validateOutputFilename(options.filename);
    if (error) throw new Error(`--filename "${options.filename}": ${error}`);
  }
  const existing = await fsp.stat(output).catch(() => null);
  if (existing && !existing.isDirectory()) throw new Error(`The output ${output} is not a folder`);

  // A private key-value store: a batch never changes the application's remembered settings.
  await removeStaleScratch();
  const state = await makeScratch();
  hooks.scratch?.(state);
  const pending: (() => Promise<void>)[] = [];
  const stop = hooks.stop;
  const stopped = () => stop?.aborted === true;
  try {
    const { shell, configId, configText } = await prepareShell(options.config, binDir, state);
    const configs = new ConfigStore(shell);
    await configs.loadConfigs();
    await configs.selectConfig(configId);
    const config = configs.selectedConfig;
    if (!config) throw new Error(`No configuration with the id "${configId}"`);
    if (configs.selectedTriggers.length === 0) throw new Error(`The configuration "${configId}" has no triggers`);
    // The job request as quilldrake-job reads it (patterns included), before the folder is touched.
    const sample: Input = { path: videos[0] ?? output + 'video.mp4', metadata: { duration: 60, videoWidth: 1920, videoHeight: 1080 } };
    await checkJobRequest(binDir, buildJobRequest(sample, configs.selectedTriggers, output, options.samplesPerSecond, false));
    // No video: only the checks (a watch before its first video).
    if (videos.length === 0) return { videos: [], otherErrors: [], ok: true };
    try {
      await fsp.mkdir(output, { recursive: true });
    } catch (error) {
      throw new Error(`Cannot create the output folder ${output}: ${(error as Error).message}`);
    }

    const settings = settingsKey(options, configText ?? JSON.stringify(config));
    const previous = await readState(output);
    const clipsJsonPath = output + 'clips.json';
    const oldEntries = await readClipsJson(clipsJsonPath);
    const resumable = options.mode === 'separate' && options.reel === null;
    const together = options.mode === 'together' ? previous.together?.[togetherKey(videos)] : undefined;
    const togetherFile = together && (await ownFiles({ written: [together.file] } as never)).length === 1 ? together.file.path : null;
    if (options.mode === 'together' && !options.force && !options.findOnly && (options.filename === null || output + options.filename === together?.file.path)) {
      const info = new Map<string, { size: number; mtimeMs: number }>();
      for (const video of videos) {
        const stat = await fsp.stat(video).catch(() => null);
        if (stat) info.set(video, { size: stat.size, mtimeMs: stat.mtimeMs });
      }
      if (info.size === videos.length && (await isTogetherComplete(together, info, settings, oldEntries))) {
        const summaries = videos.map((video): VideoSummary => ({ video, status: 'skipped', clips: together!.videos[video].clips, written: together!.videos[video].clips, errors: [] }));
        return { videos: summaries, otherErrors: [], ok: true };
      }
    }

    const player = new PlayerStore();
    const inputs = new InputsStore(shell, player);
    const series = new SeriesStore(shell);
    const clips = new ClipsStore(shell, inputs, series);
    const detector = new ClipDetector(configs, clips, series);
    pending.push(() => clips.flush(), () => inputs.flush(), () => series.flush());
    const runner = new ProcessRunner(shell);
    const summaries: VideoSummary[] = [];
    const toExport: string[] = [];
    const fileInfo = new Map<string, { size: number; mtimeMs: number }>();
    let current: { input: Input; failure: string | null } | null = null;
    await shell.listen('trigger-run', (payload) => {
      if (!current || current.failure !== null) return;
      const duration = current.input.metadata?.duration;
      if (duration) hooks.progress?.(current.input.path, summaries.length, videos.length, Math.min(100, (payload.timestamp / duration) * 100));
      try {
        judgeWithin(JUDGE_LIMIT_MS, () => detector.detectClips(payload, current!.input));
      } catch (error) {
        const trigger = configs.selectedTriggers.find((t) => t.id === payload.triggerId);
        const name = trigger && trigger.title !== trigger.id ? `"${trigger.title}" (${trigger.id})` : `"${payload.triggerId}"`;
        current.failure =
          (error as NodeJS.ErrnoException).code === 'ERR_SCRIPT_EXECUTION_TIMEOUT'
            ? `a result of the trigger ${name} took longer than ${JUDGE_LIMIT_MS / 1000} s to judge (a pattern that backtracks without end?); stopped`
            : `a result of the trigger ${name} could not be judged: ${(error as Error).message}`;
        // Nothing more of this video can count: end its job now.
        void shell.stopJob();
      }
    });
    await shell.listen('job-failed', (payload) => {
      if (current) current.failure ??= payload.error;
    });
    let exporter: ExportStore | null = null;
    const onStop = () => {
      void shell.stopJob();
      void exporter?.abortExport();
    };
    stop?.addEventListener('abort', onStop);
    pending.push(async () => stop?.removeEventListener('abort', onStop));

    // Clips written by earlier runs into this folder are never taken as videos
    // (an output folder inside the input folder).
    const ourClips = new Set([
      ...Object.values(previous.videos).flatMap((record) => record.outputs ?? []),
      ...Object.values(previous.together ?? {}).map((record) => record.file.path),
    ]);
    for (const video of videos) {
      const summary: VideoSummary = { video, status: 'done', clips: 0, written: 0, errors: [] };
      summaries.push(summary);
      try {
        if (stopped()) throw new Error('stopped before it started');
        if (ourClips.has(video)) {
          summary.status = 'skipped';
          summary.note = 'a clip an earlier run wrote into this folder';
          continue;
        }
        if (!isVideoPath(video)) throw new Error(`Not a video file (accepted: flv, mp4, m3u8, ts, 3gp, mov, avi, wmv, mkv, webm): ${video}`);
        const stat = await fsp.stat(video);
        fileInfo.set(video, { size: stat.size, mtimeMs: stat.mtimeMs });
        if (resumable && !options.force && (await isComplete(previous.videos[video], fileInfo.get(video)!, settings, oldEntries, video))) {
          summary.status = 'skipped';
          summary.clips = previous.videos[video].clips;
          summary.written = previous.videos[video].outputs.length;
          continue;
        }
        const probed = await runner.run(probeArgs(video), { program: 'ffprobe', captureStdout: true });
        if (probed.code !== 0) throw new Error(`Cannot read ${video}: ${probed.lastError ?? 'ffprobe failed'}`);
        const info = parseProbe(video, probed.stdout.join('\n'));
        if (!info.video) throw new Error(`${video} has no video stream`);
        const input: Input = {
          path: video,
          metadata: { duration: info.duration, videoWidth: info.video.displayWidth, videoHeight: info.video.displayHeight },
        };
        await inputs.addInput(input);
        const added = inputs.list.find((i) => i.path === video)!;
        inputs.selectInput(added);
        const request = buildJobRequest(added, configs.selectedTriggers, output, options.samplesPerSecond, false);
        if (options.saveRequests) await fsp.mkdir(resolve(options.saveRequests), { recursive: true });
        if (options.saveRequests) await writeAtomically(join(resolve(options.saveRequests), `${basename(video)}.json`), JSON.stringify(request, null, 2));
        detector.resetStatMatches(options.samplesPerSecond);
        current = { input: added, failure: null };
        await shell.startJob(request as unknown as Record<string, unknown>);
        if (current.failure) throw new Error(current.failure);
        // Stat readings held for a next neighbour count now that the video's results are all in.
        detector.endInput();
        if (stopped()) throw new Error('stopped while its clips were found');
        hooks.progress?.(video, summaries.length - 1, videos.length, 100);
        toExport.push(video);
      } catch (error) {
        summary.status = 'failed';
        summary.errors.push((error as Error).message);
      } finally {
        current = null;
      }
    }

    // Only the clips of the videos whose results were all judged.
    const failedVideos = new Set(summaries.filter((s) => s.status === 'failed').map((s) => s.video));
    for (const clip of [...clips.clips]) if (failedVideos.has(clip.inputPath)) clips.removeClip(clip);

    // The files earlier runs wrote for the videos processed now, still as written:
    // replaced by their new clips, the rest removed once a video's export succeeded.
    const owned = new Map<string, FileMark[]>();
    for (const video of toExport) owned.set(video, await ownFiles(previous.videos[video]));
    const replaceable = new Set([...owned.values()].flat().map((mark) => mark.path));

    // Export the clips of the processed videos with the chosen settings; clip
    // names stay those the inputs of earlier runs were given.
    exporter = new ExportStore(shell, () => clips.clips, {
      inputs: () => toExport,
      namedInputs: () => Object.keys(previous.videos),
      mayReplace: (path) => replaceable.has(path) || path === togetherFile,
      triggerTitle: (id) => configs.selectedTriggers.find((t) => t.id === id)?.title ?? id,
    });
    await exporter.load();
    exporter.setClipsFolder(output);
    exporter.setSaveMode(options.mode);
    if (options.reel !== null) exporter.setReelCount(options.reel);
    exporter.setCombineClips(options.combineWindow !== null);
    if (options.combineWindow !== null) exporter.setCombineWindow(options.combineWindow);
    exporter.setCutMode(options.cut);
    exporter.setVertical(options.vertical);
    if (options.filename) exporter.setOutputFilename(options.filename);
    exporter.setTimelineFormats(options.timelines);
    if (exporter.outputFilenameError) throw new Error(`--filename: ${exporter.outputFilenameError}`);

    const stateNow: ResumeState = { ...previous, version: 1, videos: { ...previous.videos } };
    // A video that failed now is not finished, whatever an earlier run recorded.
    for (const summary of summaries) {
      const record = stateNow.videos[summary.video];
      if (summary.status === 'failed' && record) stateNow.videos[summary.video] = { ...record, status: 'failed' };
    }
    for (const video of toExport) {
      const own = owned.get(video)!;
      stateNow.videos[video] = { ...fileInfo.get(video)!, settings, status: 'started', outputs: own.map((m) => m.path), written: own, clips: 0 };
    }
    await writeState(output, stateNow);

    // Each clip file is recorded as soon as it is in place, so a killed run's
    // files are known to the next one.
    let recording = Promise.resolve();
    const rewritten = new Set<string>();
    let seen = 0;
    const stopRecording = reaction(
      () => exporter!.results.length,
      (length) => {
        const fresh = exporter!.results.slice(seen, length);
        seen = length;
        recording = recording.then(async () => {
          for (const result of fresh) {
            const record = result.inputPath ? stateNow.videos[result.inputPath] : undefined;
            if (result.error || !record || !toExport.includes(result.inputPath!)) continue;
            const mark = await markOf(result.videoPath);
            if (!mark) continue;
            rewritten.add(mark.path);
            const written = [...(record.written ?? []).filter((m) => m.path !== mark.path), mark];
            stateNow.videos[result.inputPath!] = { ...record, written, outputs: written.map((m) => m.path) };
          }
          await writeState(output, stateNow);
        });
      },
    );

    // Timelines without clips only for videos processed now: a rerun that skips
    // every video leaves the timelines of the earlier run as they are.
    const exportNow = !options.findOnly && !stopped() && (clips.clips.length > 0 || (options.timelines.length > 0 && toExport.length > 0));
    let results: ExportResult[];
    try {
      results = exportNow ? await exporter.saveAllClips() : [];
    } finally {
      stopRecording();
      await recording;
    }
    if (options.findOnly) for (const summary of summaries) if (summary.status === 'done') summary.clips = clips.clips.filter((c) => c.inputPath === summary.video).length;
    const otherErrors: string[] = [];
    for (const result of results) {
      const summary = result.inputPath ? summaries.find((s) => s.video === result.inputPath) : undefined;
      if (!summary) {
        if (result.error) otherErrors.push(`${result.videoPath}: ${result.error}`);
        continue;
      }
      summary.clips++;
      if (result.error) summary.errors.push(result.error);
      else summary.written++;
    }
    if (options.mode === 'together' || options.reel !== null) {
      for (const summary of summaries) if (summary.status === 'done') summary.clips = clips.clips.filter((c) => c.inputPath === summary.video).length;
    }

    // clips.json: the entries of skipped and failed videos kept, the processed ones replaced.
    const fresh = await clipsJsonEntries(clips, state + '/');
    const keep = new Set(videos.filter((video) => !toExport.includes(video)));
    const byVideo = (entries: ClipsJsonEntry[], video: string) => entries.filter((e) => e.inputPath === video);
    const ordered = [
      ...videos.flatMap((video) => (keep.has(video) ? byVideo(oldEntries, video) : byVideo(fresh, video))),
      ...oldEntries.filter((e) => !videos.includes(e.inputPath)),
    ];
    try {
      await writeAtomically(clipsJsonPath, JSON.stringify(ordered, null, 2));
    } catch (error) {
      otherErrors.push(`${clipsJsonPath}: ${(error as Error).message}`);
    }

    for (const video of toExport) {
      const summary = summaries.find((s) => s.video === video)!;
      const record = stateNow.videos[video];
      if (options.mode === 'separate' && options.reel === null && !options.findOnly && !stopped()) {
        // Files of an earlier run at names no clip of this run has: ours, outdated.
        // (A clip that failed keeps its earlier file, to be replaced next time.)
        const names = new Set(results.filter((r) => r.inputPath === video).map((r) => r.videoPath));
        const kept: FileMark[] = [];
        for (const mark of record.written ?? []) {
          if (names.has(mark.path) || rewritten.has(mark.path)) kept.push(mark);
          else await fsp.rm(mark.path, { force: true }).catch(() => kept.push(mark));
        }
        stateNow.videos[video] = { ...record, written: kept, outputs: kept.map((m) => m.path) };
      }
      if (summary.errors.length || stopped()) {
        summary.status = 'failed';
        if (stopped() && !summary.errors.length) summary.errors.push('stopped before its clips were written');
        continue;
      }
      stateNow.videos[video] = { ...stateNow.videos[video], status: 'done', clips: byVideo(fresh, video).length };
    }
    // The stitched file of this set of videos, when every one of them was processed.
    const stitched = options.mode === 'together' ? results.find((r) => r.videoPath === output + exporter!.outputFilename && !r.error) : undefined;
    if (stitched && toExport.length === videos.length && !stopped()) {
      const mark = await markOf(stitched.videoPath);
      if (mark) {
        if (togetherFile && togetherFile !== mark.path) await fsp.rm(togetherFile, { force: true }).catch(() => undefined);
        const info = Object.fromEntries(videos.map((video) => [video, { ...fileInfo.get(video)!, clips: byVideo(fresh, video).length }]));
        stateNow.together = { ...stateNow.together, [togetherKey(videos)]: { settings, videos: info, file: mark } };
      }
    }
    await writeState(output, stateNow);
    return { videos: summaries, otherErrors, ok: otherErrors.length === 0 && summaries.every((s) => s.status !== 'failed') };
  } finally {
    // The stores write their private copies after each change: let them finish first.
    await Promise.allSettled(pending.map((flush) => flush()));
    removeScratchNow(state);
  }
}

/** Judging one result takes microseconds; far longer is a pattern stuck in
 *  backtracking, which would hold the event loop (and the signal handlers). */
const JUDGE_LIMIT_MS = 10_000;
const judgeScript = new Script('judge()');
const judgeContext = createContext({ judge: () => undefined });

/** Runs `judge` on this thread, interrupted after `limitMs` (throws ERR_SCRIPT_EXECUTION_TIMEOUT). */
function judgeWithin(limitMs: number, judge: () => void): void {
  judgeContext.judge = judge;
  try {
    judgeScript.runInContext(judgeContext, { timeout: limitMs });
  } finally {
    judgeContext.judge = () => undefined;
  }
}

/** Runs quilldrake-job on `request` without processing (it reads and checks the
 *  request and names the decoder command); throws with its error otherwise. */
async function checkJobRequest(binDir: string, request: unknown): Promise<void> {
  const child = spawn(join(binDir, 'quilldrake-job'), ['--decode-command', '-'], { stdio: ['pipe', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
  child.stdin.on('error', () => undefined);
  child.stdin.end(JSON.stringify(request));
  const code = await new Promise<number | null>((resolve, reject) => {
    child.once('error', reject);
    child.once('close', resolve);
  }).catch((error: Error) => {
    throw new Error(`Cannot run ${join(binDir, 'quilldrake-job')}: ${error.message}`);
  });
  if (code !== 0) {
    const reason = stderr.split('\n').filter((line) => line.trim() !== '').at(-1) ?? `quilldrake-job exit status ${code}`;
    throw new Error(`The configuration cannot run: ${reason}`);
  }
}

/** A Node shell over `binDir`; a configuration file is served from a private configs folder. */
async function prepareShell(config: string, binDir: string, state: string): Promise<{ shell: Shell; configId: string; configText: string | null }> {
  const storePath = join(state, 'store.json');
  const base = { executableDir: binDir, resourceDir: binDir, cacheDir: join(state, 'cache'), storePath };
  const isFile = config.includes('/') || config.endsWith('.json') || (await fsp.stat(config).then((s) => s.isFile(), () => false));
  if (!isFile) return { shell: createNodeShell(base), configId: config, configText: null };
  const text = await fsp.readFile(config, 'utf8').catch((error: Error) => {
    throw new Error(`Cannot read the configuration file ${config}: ${error.message}`);
  });
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    throw new Error(`The configuration file ${config} is not JSON: ${(error as Error).message}`);
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) throw new Error(`The configuration file ${config} does not hold a configuration object`);
  const id = typeof (parsed as { id?: unknown }).id === 'string' ? (parsed as { id: string }).id : basename(config).replace(/\.json$/, '');
  if (!/^[\w.-]+$/.test(id) || id.startsWith('.')) throw new Error(`The configuration file ${config} has an unusable id "${id}"`);
  const dataDir = join(state, 'data');
  await fsp.mkdir(join(dataDir, 'Quilldrake', 'configs'), { recursive: true });
  await fsp.writeFile(join(dataDir, 'Quilldrake', 'configs', `${id}.json`), text);
  // Only this configuration: no shipped folder.
  return { shell: createNodeShell({ ...base, dataDir, resourceDir: join(state, 'no-shipped') }), configId: id, configText: text };
}

function settingsKey(options: ClipsOptions, configText: string): string {
  const relevant = { config: configText, findOnly: options.findOnly, mode: options.mode, combine: options.combineWindow, cut: options.cut, vertical: options.vertical, samples: options.samplesPerSecond, reel: options.reel };
  return createHash('sha256').update(JSON.stringify(relevant)).digest('hex').slice(0, 16);
}

/** The clips store's own clips.json entries (written to a scratch folder and read back). */
async function clipsJsonEntries(clips: ClipsStore, scratch: string): Promise<ClipsJsonEntry[]> {
  const result = await clips.writeClipsJson(scratch);
  if (result.error) throw new Error(result.error);
  return readClipsJson(result.videoPath);
}

export function summaryLine(s: VideoSummary): string {
  const name = basename(s.video);
  if (s.status === 'skipped') return s.note ? `${name}: skipped, ${s.note}` : `${name}: skipped, ${s.clips} clips already written`;
  if (s.status === 'failed' && s.written === 0 && s.clips === 0) return `${name}: FAILED: ${s.errors.join('; ')}`;
  const counts = `${s.clips} clip${s.clips === 1 ? '' : 's'}, ${s.written} written`;
  return s.errors.length ? `${name}: FAILED: ${counts}; ${s.errors.join('; ')}` : `${name}: ${counts}`;
}

