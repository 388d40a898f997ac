// Every ffmpeg argument list the export runs is built here; stores and views
// never assemble command lines. Pure functions, no I/O.
import type { Clip } from '../clips/clip';

/** Shortest round-trip decimal text of a number, whole numbers without a
 *  fraction and never in exponent form (ffmpeg's time parser rejects "1e-7"). */
export function formatNumber(value: number): string {
  if (!Number.isFinite(value)) throw new Error(`not a finite number: ${value}`);
  const text = String(value);
  if (!/e/i.test(text)) return text;
  // Exponent forms: very small or very large magnitudes. Fixed notation with
  // enough digits, trailing zeros trimmed.
  const fixed = value.toFixed(20).replace(/\.?0+$/, '');
  return fixed === '-0' ? '0' : fixed;
}

/** Cuts one clip out of `input` into `output`: stream copy, or re-encoded at
 *  constant quality 18 when `reEncode` is set. `-n` never overwrites. */
export function cutArgs(input: string, output: string, clip: Pick<Clip, 'start' | 'end'>, reEncode: boolean): string[] {
  return [
    '-hwaccel', 'auto',
    '-ss', formatNumber(clip.start),
    '-i', input,
    '-t', formatNumber(clip.end - clip.start),
    ...(reEncode ? ['-crf', '18'] : ['-c', 'copy']),
    '-avoid_negative_ts', '1',
    '-map', '0',
    '-ignore_unknown',
    '-sn',
    '-dn',
    '-n',
    output,
  ];
}

/** Joins the parts named in the concat list `listFile` into `output` by stream copy. */
export function stitchArgs(listFile: string, output: string): string[] {
  return [
    '-hwaccel', 'auto',
    '-safe', '0',
    '-f', 'concat',
    '-i', listFile,
    '-c', 'copy',
    '-map', '0',
    '-ignore_unknown',
    '-sn',
    '-dn',
    '-n',
    output,
  ];
}

/** The concat demuxer's list: one `file '<path>'` line per part, a quote inside
 *  a path written as '\'' (close, escaped quote, reopen); no final line feed. */
export function concatList(parts: readonly string[]): string {
  const broken = parts.find((part) => /[\n\r]/.test(part));
  if (broken !== undefined) throw new Error(`A path with a line break cannot be stitched: ${JSON.stringify(broken)}`);
  return parts.map((part) => `file '${part.replaceAll("'", "'\\''")}'`).join('\n');
}
