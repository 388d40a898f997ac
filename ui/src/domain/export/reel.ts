// The highlight reel: which moments it shows, in which order, and what each
// moment's caption says. Pure functions.
import type { Clip } from '../clips/clip';

export type ReelPick = 'best' | 'above';
export type ReelOrder = 'time' | 'score';
export const REEL_ORDERS: readonly ReelOrder[] = ['time', 'score'];

export interface ReelChoice {
  /** The `count` best moments, or every moment scoring at least `minScore`. */
  pick: ReelPick;
  count: number;
  minScore: number;
  order: ReelOrder;
}

/** One stretch of the reel. */
export interface ReelMoment {
  inputPath: string;
  start: number;
  end: number;
  score: number;
  /** What the caption says: the trigger's title, and the streak's count. */
  caption: string;
}

/** Seconds a caption stays at the start of its moment. */
export const CAPTION_SECONDS = 3;
/** Seconds of the crossfade between moments, when on. */
export const CROSSFADE_SECONDS = 0.5;
const CAPTION_MAX_CHARS = 80;

/** The caption of a clip: its trigger's title (the id when untitled) and "×N" for a streak.
 *  User text: line breaks and other control characters become spaces. */
export function captionOf(clip: Pick<Clip, 'type' | 'streak'>, title: string): string {
  const name = (title.trim() || clip.type).replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, ' ').replace(/\s+/g, ' ').trim();
  const short = [...name].length > CAPTION_MAX_CHARS ? [...name].slice(0, CAPTION_MAX_CHARS - 1).join('') + '…' : name;
  return clip.streak ? `${short} ×${clip.streak}` : short;
}

/**
 * The moments of the reel: the best `count` clips by score (or every clip
 * scoring at least `minScore`); picked clips of one input that overlap become
 * one moment (the better one's caption), so no footage shows twice; then in
 * time order (inputs as they first occur in `clips`, then start) or by score.
 */
export function pickMoments(clips: readonly Clip[], choice: ReelChoice, title: (triggerId: string) => string): ReelMoment[] {
  const inputRank = new Map<string, number>();
  for (const clip of clips) if (!inputRank.has(clip.inputPath)) inputRank.set(clip.inputPath, inputRank.size);
  const byTime = (a: ReelMoment, b: ReelMoment) => inputRank.get(a.inputPath)! - inputRank.get(b.inputPath)! || a.start - b.start;
  const byScore = (a: ReelMoment, b: ReelMoment) => b.score - a.score || byTime(a, b);
  const all = clips
    .filter((c) => c.end > c.start)
    .map((c): ReelMoment => ({ inputPath: c.inputPath, start: c.start, end: c.end, score: c.score ?? 0, caption: captionOf(c, title(c.type)) }))
    .sort(byScore);
  const picked = choice.pick === 'best' ? all.slice(0, Math.max(0, Math.floor(choice.count))) : all.filter((m) => m.score >= choice.minScore);
  // Overlapping picks of one input: one moment spanning both; the better one (first by score) names it.
  const merged: ReelMoment[] = [];
  for (const moment of [...picked].sort(byTime)) {
    const last = merged[merged.length - 1];
    if (last && last.inputPath === moment.inputPath && moment.start <= last.end) {
      last.end = Math.max(last.end, moment.end);
      if (moment.score > last.score) {
        last.score = moment.score;
        last.caption = moment.caption;
      }
    } else merged.push({ ...moment });
  }
  return merged.sort(choice.order === 'score' ? byScore : byTime);
}
