// One quilldrake-clips run: every video through quilldrake-job with the
// configuration's job request, results judged by the interface's clip
// detection into the interface's clips store, then the export engine and
// clips.json, as the application's batch mode does. Videos finished by an
// earlier run into the same folder are skipped.
import { createHash } from 'node:crypto';
import { promises as fsp } from 'node:fs';
import { basename, join, resolve } from 'node:path';
import { ClipsStore } from '../../ui/src/clips/clipsStore';
import { ConfigStore } from '../../ui/src/configs/configStore';
import { ClipDetector } from '../../ui/src/detection/detect';
import { ExportStore, type ExportResult } from '../../ui/src/export/exportStore';
import { combineClips } from '../../ui/src/export/combine';
import { ProcessRunner } from '../../ui/src/export/ffmpegProcess';
import { probeArgs } from '../../ui/src/export/commands';
import { clipOutputPath, numberPerInput } from '../../ui/src/export/naming';
import { parseProbe } from '../../ui/src/export/sourceInfo';
import { isVideoPath, type Input } from '../../ui/src/inputs/input';
import { InputsStore } from '../../ui/src/inputs/inputsStore';
import { PlayerStore } from '../../ui/src/inputs/player';
import { buildJobRequest } from '../../ui/src/model';
import { SeriesStore } from '../../ui/src/series/seriesStore';
import type { Shell } from '../../ui/src/shell/api';
import { createNodeShell, writeAtomically } from '../../ui/src/shell/node';
import type { ClipsOptions } from './options';
import { isComplete, readClipsJson, readState, writeState, type ClipsJsonEntry, type ResumeState } from './resume';

export interface VideoSummary {
  video: string;
  status: 'done' | 'skipped' | 'failed';
  clips: number;
  written: number;
  errors: string[];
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
}

export async function runBatch(options: ClipsOptions, binDir: string, hooks: BatchHooks = {}): Promise<BatchReport> {
  const output = resolve(options.output) + '/';
  if (!(await fsp.stat(output).then((s) => s.isDirectory(), () => false))) throw new Error(`The output folder ${output} does not exist`);
  const videos = [...new Set(options.videos.map((v) => resolve(v)))];

  // A private key-value store: a batch never changes the application's remembered settings.
  const state = await fsp.mkdtemp(join(process.env.TMPDIR ?? '/tmp', 'quilldrake-clips-'));
  const pending: (() => Promise<void>)[] = [];
  try {
    const { shell, configId, configText } = await prepareShell(options.config, binDir, state);
    const configs = new ConfigStore(shell);
    await configs.loadConfigs();
    await configs.selectConfig(configId);
    const config = configs.selectedConfig;
    if (!config) throw new Error(`No configuration with the id "${configId}"`);
    if (configs.selectedTriggers.length === 0) throw new Error(`The configuration "${configId}" has no triggers`);

    const settings = settingsKey(options, configText ?? JSON.stringify(config));
    const previous = await readState(output);
    const clipsJsonPath = output + 'clips.json';
    const oldEntries = await readClipsJson(clipsJsonPath);
    const resumable = options.mode === 'separate';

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
      if (!current) return;
      const duration = current.input.metadata?.duration;
      if (duration) hooks.progress?.(current.input.path, summaries.length, videos.length, Math.min(100, (payload.timestamp / duration) * 100));
      try {
        detector.detectClips(payload, current.input);
      } catch (error) {
        current.failure ??= `a result could not be judged: ${(error as Error).message}`;
      }
    });
    await shell.listen('job-failed', (payload) => {
      if (current) current.failure = payload.error;
    });

    for (const video of videos) {
      const summary: VideoSummary = { video, status: 'done', clips: 0, written: 0, errors: [] };
      summaries.push(summary);
      try {
        if (!isVideoPath(video)) throw new Error(`Not a video file (accepted: flv, mp4, m3u8, ts, 3gp, mov, avi, wmv, mkv, webm): ${video}`);
        const stat = await fsp.stat(video);
        fileInfo.set(video, { size: stat.size, mtimeMs: stat.mtimeMs });
        if (resumable && !options.force && (await isComplete(previous.videos[video], fileInfo.get(video)!, settings, oldEntries, video))) {
          summary.status = 'skipped';
          summary.clips = previous.videos[video].clips;
          summary.written = previous.videos[video].outputs.length;
          continue;
        }
        // Files an unfinished earlier run planned for this video are ours: remove them.
        for (const stale of previous.videos[video]?.outputs ?? []) await fsp.rm(stale, { force: true });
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
        if (options.saveRequests) await writeAtomically(join(resolve(options.saveRequests), `${basename(video)}.json`), JSON.stringify(request, null, 2));
        detector.resetStatMatches();
        current = { input: added, failure: null };
        await shell.startJob(request as unknown as Record<string, unknown>);
        if (current.failure) throw new Error(current.failure);
        hooks.progress?.(video, summaries.length - 1, videos.length, 100);
        toExport.push(video);
      } catch (error) {
        summary.status = 'failed';
        summary.errors.push((error as Error).message);
      } finally {
        current = null;
      }
    }

    // Export the clips of the processed videos with the chosen settings.
    const exporter = new ExportStore(shell, () => clips.clips, { inputs: () => toExport, triggerTitle: (id) => configs.selectedTriggers.find((t) => t.id === id)?.title ?? id });
    await exporter.load();
    exporter.setClipsFolder(output);
    exporter.setSaveMode(options.mode);
    exporter.setCombineClips(options.combineWindow !== null);
    if (options.combineWindow !== null) exporter.setCombineWindow(options.combineWindow);
    exporter.setCutMode(options.cut);
    exporter.setVertical(options.vertical);
    if (options.filename) exporter.setOutputFilename(options.filename);
    exporter.setTimelineFormats(options.timelines);
    if (exporter.outputFilenameError) throw new Error(`--filename: ${exporter.outputFilenameError}`);

    const stateNow: ResumeState = { version: 1, videos: { ...previous.videos } };
    const planned = options.findOnly ? new Map<string, string[]>() : plannedOutputs(clips.clips, exporter, output);
    for (const video of toExport) {
      stateNow.videos[video] = { ...fileInfo.get(video)!, settings, status: 'started', outputs: planned.get(video) ?? [], clips: 0 };
    }
    await writeState(output, stateNow);

    const exportNow = !options.findOnly && (clips.clips.length > 0 || options.timelines.length > 0);
    const results: ExportResult[] = exportNow ? await exporter.saveAllClips() : [];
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
    if (options.mode === 'together') {
      for (const summary of summaries) if (summary.status === 'done') summary.clips = clips.clips.filter((c) => c.inputPath === summary.video).length;
    }

    // clips.json: the entries of skipped videos kept, the processed ones replaced.
    const fresh = await clipsJsonEntries(clips, state + '/');
    const keep = new Set(summaries.filter((s) => s.status === 'skipped').map((s) => s.video));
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
      if (summary.errors.length) summary.status = 'failed';
      else stateNow.videos[video] = { ...stateNow.videos[video], status: 'done', clips: byVideo(fresh, video).length };
    }
    await writeState(output, stateNow);
    return { videos: summaries, otherErrors, ok: otherErrors.length === 0 && summaries.every((s) => s.status !== 'failed') };
  } finally {
    // The stores write their private copies after each change: let them finish first.
    await Promise.allSettled(pending.map((flush) => flush()));
    await fsp.rm(state, { recursive: true, force: true, maxRetries: 3 }).catch(() => undefined);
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
  const relevant = { config: configText, findOnly: options.findOnly, mode: options.mode, combine: options.combineWindow, cut: options.cut, vertical: options.vertical, samples: options.samplesPerSecond };
  return createHash('sha256').update(JSON.stringify(relevant)).digest('hex').slice(0, 16);
}

/** The files a separate export will write, by video (numbered as the export numbers them). */
function plannedOutputs(list: readonly { inputPath: string; type: string; start: number; end: number; triggerTime: number }[], exporter: ExportStore, folder: string): Map<string, string[]> {
  const clips = exporter.combineClips ? combineClips(list, exporter.combineWindow) : [...list];
  const numbers = numberPerInput(clips);
  const planned = new Map<string, string[]>();
  clips.forEach((clip, i) => {
    const path = clipOutputPath(folder, clip, numbers[i]).path;
    planned.set(clip.inputPath, [...(planned.get(clip.inputPath) ?? []), path]);
  });
  return planned;
}

/** The clips store's own clips.json entries (written to a scratch folder and read back). */
async function clipsJsonEntries(clips: ClipsStore, scratch: string): Promise<ClipsJsonEntry[]> {
  const result = await clips.writeClipsJson(scratch);
  if (result.error) throw new Error(result.error);
  return readClipsJson(result.videoPath);
}

export function summaryLine(s: VideoSummary): string {
  const name = basename(s.video);
  if (s.status === 'skipped') return `${name}: skipped, ${s.clips} clips already written`;
  if (s.status === 'failed' && s.written === 0 && s.clips === 0) return `${name}: FAILED: ${s.errors.join('; ')}`;
  const counts = `${s.clips} clip${s.clips === 1 ? '' : 's'}, ${s.written} written`;
  return s.errors.length ? `${name}: FAILED: ${counts}; ${s.errors.join('; ')}` : `${name}: ${counts}`;
}

