// Command-line options of quilldrake-clips. Pure parsing: errors name the
// option that was wrong.
import { parseArgs } from 'node:util';
import type { CutMode } from '../../ui/src/domain/export/settings';
import { TIMELINE_FORMATS, type TimelineFormat } from '../../ui/src/domain/timeline/timelineClip';

export interface ClipsOptions {
  config: string;
  output: string;
  videos: string[];
  mode: 'separate' | 'together';
  /** Seconds; null turns combining off. */
  combineWindow: number | null;
  cut: CutMode;
  vertical: boolean;
  timelines: TimelineFormat[];
  /** One highlight reel of this many best moments instead of the clips (--reel K), or null. */
  reel: number | null;
  /** Name of the stitched file in "together" mode (and of the reel). */
  filename: string | null;
  samplesPerSecond: number;
  /** Folder with quilldrake-job, ffmpeg and ffprobe (default: this tool's folder). */
  bin: string | null;
  force: boolean;
  /** Find the clips and write clips.json, export nothing. */
  findOnly: boolean;
  /** Folder that receives each video's job request (for running quilldrake-job by hand). */
  saveRequests: string | null;
  verbose: boolean;
}

export const USAGE = `Usage: quilldrake-clips --config ID_OR_FILE --output FOLDER [options] VIDEO...
       quilldrake-clips gather OUTPUT PART... [--input ORIGINAL_VIDEO]...

Finds the clips of each video with a Quilldrake configuration (running
quilldrake-job once per video), exports them into FOLDER and writes
FOLDER/clips.json, as the application's batch mode does.

Options:
  -c, --config ID_OR_FILE   configuration id (user folder or shipped) or a configuration file
  -o, --output FOLDER       clips folder (made when missing)
      --mode MODE           separate (one file per clip, default) or together (one stitched file)
      --filename NAME       stitched file (or reel) name (default: date and time, .mp4)
      --reel K              one highlight reel of the K best moments (by score), captioned,
                            instead of the clips
      --combine SECONDS     combine clips of a video that lie within SECONDS (default 5)
      --no-combine          never combine clips
      --cut MODE            copy (default), exact or reencode
      --reencode            same as --cut reencode
      --vertical            9:16 clips at 1080x1920 (re-encoded)
      --timeline FORMAT     also write an editor timeline: csv, edl, fcpxml, mlt or chapters
                            (may be given several times)
      --samples N           frames sampled per second of video (default 2)
      --bin FOLDER          folder with quilldrake-job, ffmpeg and ffprobe
      --force               process videos again even when their clips are complete
      --find-only           find the clips and write clips.json, export no video
      --save-requests DIR   write each video's job request to DIR/<video name>.json
  -v, --verbose             interface log lines on standard error
  -h, --help                this text

Exit status 0 when every video and every clip succeeded, 1 otherwise, 2 for
bad options, 130 or 143 when stopped by SIGINT or SIGTERM. A rerun skips
videos whose clips were all written before (separate mode); it replaces or
removes only files an earlier run wrote and recorded, and never takes such
a file as a video. Videos of one file name get clips named "NAME (2)-...".

"gather" joins output folders of one-video runs made elsewhere into OUTPUT:
files linked (copied across file systems; the folders keep theirs, so reruns
resume), never over a file that an earlier gather did not put there for the
same video; a video's clips.json entries replace its earlier ones, in the
order of the folders; --input maps copied videos back to their original paths.`;

export class UsageError extends Error {}

export function parseOptions(argv: string[]): ClipsOptions | 'help' {
  let parsed;
  try {
    parsed = parseArgs({
      args: argv,
      allowPositionals: true,
      options: {
        config: { type: 'string', short: 'c' },
        output: { type: 'string', short: 'o' },
        mode: { type: 'string' },
        filename: { type: 'string' },
        combine: { type: 'string' },
        'no-combine': { type: 'boolean' },
        cut: { type: 'string' },
        reencode: { type: 'boolean' },
        vertical: { type: 'boolean' },
        timeline: { type: 'string', multiple: true },
        reel: { type: 'string' },
        samples: { type: 'string' },
        bin: { type: 'string' },
        force: { type: 'boolean' },
        'find-only': { type: 'boolean' },
        'save-requests': { type: 'string' },
        verbose: { type: 'boolean', short: 'v' },
        help: { type: 'boolean', short: 'h' },
      },
    });
  } catch (error) {
    throw new UsageError((error as Error).message);
  }
  const v = parsed.values;
  if (v.help) return 'help';
  if (!v.config) throw new UsageError('--config is required');
  if (!v.output) throw new UsageError('--output is required');
  if (parsed.positionals.length === 0) throw new UsageError('no video given');
  const mode = v.mode ?? 'separate';
  if (v.reel !== undefined && v.mode !== undefined) throw new UsageError('--reel writes one file of its own: leave out --mode');
  if (mode !== 'separate' && mode !== 'together') throw new UsageError(`--mode must be separate or together, not "${mode}"`);
  const cut = v.reencode ? 'reencode' : (v.cut ?? 'copy');
  if (cut !== 'copy' && cut !== 'exact' && cut !== 'reencode') throw new UsageError(`--cut must be copy, exact or reencode, not "${cut}"`);
  let combineWindow: number | null = 5;
  if (v['no-combine']) combineWindow = null;
  else if (v.combine !== undefined) {
    combineWindow = Number(v.combine);
    if (!Number.isFinite(combineWindow) || combineWindow < 0) throw new UsageError(`--combine must be a number of seconds, not "${v.combine}"`);
  }
  const timelines = (v.timeline ?? []).map((format) => {
    if (!(TIMELINE_FORMATS as readonly string[]).includes(format)) throw new UsageError(`--timeline must be one of ${TIMELINE_FORMATS.join(', ')}, not "${format}"`);
    return format as TimelineFormat;
  });
  const samples = Number(v.samples ?? 2);
  if (!Number.isFinite(samples) || samples <= 0) throw new UsageError(`--samples must be a positive number, not "${v.samples}"`);
  return {
    config: v.config,
    output: v.output,
    videos: parsed.positionals,
    mode,
    combineWindow,
    cut,
    vertical: !!v.vertical,
    timelines,
    reel: parseReel(v.reel),
    filename: v.filename ?? null,
    samplesPerSecond: samples,
    bin: v.bin ?? null,
    force: !!v.force,
    findOnly: !!v['find-only'],
    saveRequests: v['save-requests'] ?? null,
    verbose: !!v.verbose,
  };
}

/** "--reel K": a whole number of moments, 1 or more. */
function parseReel(value: string | undefined): number | null {
  if (value === undefined) return null;
  if (!/^\d+$/.test(value.trim()) || Number(value) < 1) throw new UsageError(`--reel must be a whole number of moments (1 or more), not "${value}"`);
  return Number(value);
}
