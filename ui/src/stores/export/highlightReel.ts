// Rendering one highlight reel: its parts from the moments' sources (caption
// text files in the temporary folder) and the ffmpeg runs that write it, in
// batches of REEL_BATCH moments joined by stream copy. Each file goes through
// the export's OutputWriter. Interface thread only.
import type { Shell } from '../../shell/api';
import { CAPTION_FONT, concatList, isGraphSafePath, reelArgs, reelFade, stitchArgs, type ReelPart, type ReelShape } from '../../domain/media/ffmpegArgs';
import { CAPTION_SECONDS, CROSSFADE_SECONDS, type ReelMoment } from '../../domain/export/reel';
import type { ReelSettings } from '../../domain/export/settings';
import { partPath } from '../../domain/export/naming';
import type { ProcessOutcome } from '../media/ffmpegProcess';
import { STOPPED, type OutputWriter } from './outputWriter';

/** Moments per ffmpeg run of a reel: each input of a run keeps its decoder's
 *  frames (about 125 MB at 1080p) until the run ends. */
export const REEL_BATCH = 6;

export class ReelRender {
  /** The temporary files written so far (captions, batches, their list). */
  private readonly files: string[] = [];
  private readonly stamp = `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 6)}`;

  constructor(
    private readonly writer: OutputWriter,
    private readonly shell: Shell,
    /** The temporary folder (ends with a slash). */
    private readonly temp: string,
  ) {}

  /** The reel's parts (whole frames of the reel's rate, so the trims at the
   *  seams fall on frames) and its shape, from the first moment's source; the
   *  caption files are written into the temporary folder. */
  async parts(moments: readonly ReelMoment[], settings: () => Pick<ReelSettings, 'captions' | 'crossfade'>): Promise<{ parts: ReelPart[]; shape: ReelShape }> {
    const { temp, stamp } = this;
    const parts: ReelPart[] = [];
    let shape: ReelShape | null = null;
    for (const [k, moment] of moments.entries()) {
      if (this.writer.stopped) throw new Error(STOPPED);
      const info = await this.writer.source(moment.inputPath);
      if (!info.video) throw new Error(`${moment.inputPath} has no video stream`);
      const end = info.duration > 0 ? Math.min(moment.end, info.duration) : moment.end;
      if (!(end > moment.start)) throw new Error(`the moment at ${moment.start} s lies after the end of ${moment.inputPath}`);
      shape ??= {
        width: evenSize(info.video.displayWidth),
        height: evenSize(info.video.displayHeight),
        rate: info.video.frameRate.den === 1 ? String(info.video.frameRate.num) : `${info.video.frameRate.num}/${info.video.frameRate.den}`,
        captionSeconds: CAPTION_SECONDS,
        crossfade: settings().crossfade ? CROSSFADE_SECONDS : 0,
      };
      let captionFile: string | null = null;
      if (settings().captions && moment.caption !== '') {
        captionFile = `${temp}reel-${stamp}-${k}.txt`;
        if (!isGraphSafePath(captionFile) || !isGraphSafePath(CAPTION_FONT)) {
          throw new Error(`Captions cannot be drawn: the temporary folder ${temp} has one of : = , ; [ ] ' " \\ % in its path; turn captions off`);
        }
        if (this.files.length === 0) await this.shell.fs.createDir(temp);
        this.files.push(captionFile);
        await this.shell.fs.writeText(captionFile, moment.caption);
      }
      const fps = info.video.frameRate.num / info.video.frameRate.den;
      const frames = Math.floor((end - moment.start) * rateOf(shape.rate, fps) + 1e-6);
      if (frames < 1) throw new Error(`the moment at ${moment.start} s of ${moment.inputPath} is shorter than a frame`);
      parts.push({ input: moment.inputPath, start: moment.start, duration: frames / rateOf(shape.rate, fps), hasAudio: info.hasAudio, captionFile });
    }
    return { parts, shape: shape! };
  }

  /** Renders the reel into `partial` (batch files named with `extension`);
   *  `onProgress` gets the share of the reel's length ffmpeg reports written. */
  async render(parts: ReelPart[], shape: ReelShape, partial: string, extension: string, onProgress: (share: number) => void): Promise<ProcessOutcome> {
    const { temp, stamp } = this;
    const batches = reelBatches(parts);
    const lengthOf = (batch: ReelPart[]) => batch.reduce((sum, p) => sum + p.duration, 0) - reelFade(batch, shape) * (batch.length - 1);
    const total = batches.reduce((sum, batch) => sum + lengthOf(batch), 0);
    let done = 0;
    const onStderr = (line: string) => {
      const written = ffmpegTime(line);
      if (written !== null && total > 0) onProgress((done + written) / total);
    };
    if (batches.length === 1) return this.writer.runFfmpeg(reelArgs(parts, shape, partial), partial, onStderr);
    // Each ffmpeg input holds its decoder's frames until the run ends: a long
    // reel is made in batches (joined by stream copy), so memory stays bounded.
    const pieces = batches.map((_, b) => partPath(temp, `reel-${stamp}.${extension}`, b));
    const listFile = `${temp}reel-${stamp}.txt`;
    this.files.push(...pieces, listFile);
    await this.shell.fs.createDir(temp);
    for (const [b, batch] of batches.entries()) {
      const outcome = await this.writer.runFfmpeg(reelArgs(batch, shape, pieces[b]!), pieces[b]!, onStderr);
      if (outcome.code !== 0 || this.writer.stopped) return outcome;
      done += lengthOf(batch);
    }
    await this.shell.fs.writeText(listFile, concatList(pieces));
    return this.writer.runFfmpeg(stitchArgs(listFile, partial), partial);
  }

  /** Removes the temporary files (the reel has ended). */
  async removeFiles(): Promise<void> {
    for (const file of this.files) await this.writer.removePartial(file);
  }
}

/** The reel's parts in runs of at most REEL_BATCH (crossfades stay inside a run). */
function reelBatches(parts: ReelPart[]): ReelPart[][] {
  const batches: ReelPart[][] = [];
  for (let i = 0; i < parts.length; i += REEL_BATCH) batches.push(parts.slice(i, i + REEL_BATCH));
  return batches;
}

/** Frames per second of a rate text ("60", "30000/1001"); `fallback` when it does not read. */
function rateOf(rate: string, fallback: number): number {
  const [num, den] = rate.split('/').map(Number);
  const fps = num! / (den ?? 1);
  return Number.isFinite(fps) && fps > 0 ? fps : fallback;
}

/** The even size at or below `size` (yuv420p needs even sides). */
function evenSize(size: number): number {
  return Math.max(2, Math.floor(size / 2) * 2);
}

/** Seconds of output an ffmpeg progress line reports ("... time=00:01:02.50 ..."), or null. */
export function ffmpegTime(line: string): number | null {
  const match = /time=(\d+):(\d{2}):(\d{2}(?:\.\d+)?)/.exec(line);
  return match ? Number(match[1]) * 3600 + Number(match[2]) * 60 + Number(match[3]) : null;
}
