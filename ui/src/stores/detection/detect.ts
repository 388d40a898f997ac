// Decides, for every trigger result of a run, whether the moment deserves a
// clip: text results by the trigger's parser, classifier results by class
// index 0, stat-tracker numbers by how confirmed readings change. A trigger
// with a streak condition clips only its streaks. Keeps the per-trigger run
// of equal stat readings and the streaks (in memory, emptied per job).
// Interface thread only, one result at a time, in the order the backend sent them.
import { log } from '../../support/log';
import { OcrAI, StatTrackerParser, TensorflowAI, type Trigger } from '../../domain';
import type { ConfigStore } from '../configs/configStore';
import type { ClipsStore } from '../clips/clipsStore';
import { SeriesStore } from '../series/seriesStore';
import type { Input } from '../../domain/inputs/input';
import { fileName } from '../../domain/inputs/input';
import { DETECTION_BANNER } from './banner';
import { PatternRefusedError } from '../../domain/patterns';
import { NoticeBoard } from '../notices/noticeBoard';
import { StreakTracker, type Streak } from '../../domain/clips/streak';

/** A `trigger-run` payload as detection reads it. */
export interface TriggerResult {
  triggerId: string;
  timestamp: number;
  value: unknown;
}

export interface StatReading {
  newValue: number;
  timestamp: number;
}

/** Where detection looks up triggers and puts what it decides. The default is
 *  the selected configuration and the clips and series stores; re-derivation
 *  from stored results passes its own. */
export interface DetectionTarget {
  /** The trigger a result names, if any. */
  findTrigger(id: string): Trigger | undefined;
  /** A detection that makes a clip of its own, weighing `weight` in scores. */
  addClip(time: number, trigger: Trigger, inputPath: string, weight: number): void;
  /** A detection of a trigger with a streak condition: it only counts in scores. */
  addDetection(time: number, weight: number, inputPath: string): void;
  /** The clip of a streak that started or grew (the same object while it grows). */
  addStreakClip(streak: Streak, trigger: Trigger, inputPath: string): void;
  lastStatValue(triggerId: string, inputPath: string): number | undefined;
  appendStatPoint(triggerId: string, inputPath: string, point: { time: number; value: number }): void;
  /** Leaves out the per-detection log lines (thousands of detections at once). */
  readonly quiet?: boolean;
}

interface StatMatch {
  value: number;
  matches: number;
  time: number;
}

export class ClipDetector {
  readonly #statMatches = new Map<string, StatMatch>();
  /** Streaks by trigger id and input path. */
  readonly #streaks = new Map<string, StreakTracker>();
  /** Time of the last detection by trigger id and input path. */
  readonly #lastSeen = new Map<string, number>();
  /** Detections at most this far apart are one on-screen result seen in consecutive samples. */
  #sameResultGap = 0.75;
  /** Trigger id and pattern of every refused pattern already reported. */
  readonly #reportedRefusals = new Set<string>();

  constructor(
    private readonly configs: ConfigStore,
    private readonly clips: ClipsStore,
    private readonly series: SeriesStore,
    /** Where refused patterns are shown. */
    private readonly notices: NoticeBoard = new NoticeBoard(),
  ) {}

  /** Empties the stat-reading and streak state (each job starts fresh);
   *  `samplesPerSecond` is the job's sampling rate (default: as before, at first 2). */
  resetStatMatches(samplesPerSecond?: number): void {
    this.#statMatches.clear();
    this.#streaks.clear();
    this.#lastSeen.clear();
    if (samplesPerSecond !== undefined && samplesPerSecond > 0) this.#sameResultGap = 1.5 / samplesPerSecond;
  }

  /**
   * Judges one result of the processing input; adds a clip or a series point.
   * Throws on a malformed stat result. A trigger whose pattern is refused (its
   * matching could take unbounded time) detects nothing; it is reported once.
   */
  detectClips(result: TriggerResult, input: Pick<Input, 'path'>, target: DetectionTarget = this.#storesTarget()): void {
    const trigger = target.findTrigger(result.triggerId);
    if (!trigger) {
      if (!target.quiet) log.warn(`[quilldrake] could not find trigger: ${result.triggerId}`);
      return;
    }
    try {
      this.#judge(trigger, result, input, target);
    } catch (error) {
      if (!(error instanceof PatternRefusedError)) throw error;
      this.#reportRefused(trigger, error);
    }
  }

  #reportRefused(trigger: Trigger, error: PatternRefusedError): void {
    const key = `${trigger.id}\n${error.pattern}`;
    if (this.#reportedRefusals.has(key)) return;
    this.#reportedRefusals.add(key);
    log.error(`[quilldrake] trigger ${trigger.id}: ${error.message}; it detects nothing`);
    this.notices.add(
      `The trigger "${trigger.title || trigger.id}" detects nothing: its pattern "${error.pattern}" could take too long to match. Remove the repetition inside a repetition, or the look-around or back-reference beside it.`,
    );
  }

  #judge(trigger: Trigger, result: TriggerResult, input: Pick<Input, 'path'>, target: DetectionTarget): void {
    const parser = trigger.parser;
    let statTrackerMatch = false;
    // A stat tracker's change weighs as much as it changed (a jump of 3 kills counts 3).
    let size = 1;
    if (parser instanceof StatTrackerParser) {
      const reading = this.readStat(trigger, result);
      if (reading) {
        const previous = target.lastStatValue(result.triggerId, input.path);
        if (previous !== undefined && previous !== 0 && !Number.isNaN(previous) && parser.shouldClip(previous, reading.newValue)) {
          if (!target.quiet) log.info('should clip', previous, reading.newValue, true);
          statTrackerMatch = true;
          if (Number.isFinite(reading.newValue - previous)) size = Math.abs(reading.newValue - previous);
        }
        target.appendStatPoint(result.triggerId, input.path, { time: reading.timestamp, value: reading.newValue });
      }
    }
    const value = result.value;
    const readsText = trigger.ai instanceof OcrAI || trigger.ai.type === 'tesseract' || trigger.linkedTo !== undefined;
    const tesseractMatch =
      !(parser instanceof StatTrackerParser) && readsText && (value === true || (typeof value === 'string' && parser.parse(value)));
    const tensorflowMatch = trigger.ai instanceof TensorflowAI && value === 0;
    if (trigger.debug && !target.quiet) log.info('[quilldrake] matches', { statTrackerMatch, tesseractMatch, tensorflowMatch });
    if (!statTrackerMatch && !tesseractMatch && !tensorflowMatch) return;
    if (!target.quiet) {
      for (const line of DETECTION_BANNER) log.info(line);
      log.info(`[quilldrake] ${trigger.id} @ ${result.timestamp}s from ${fileName(input.path)}`);
    }
    // A text or class seen in consecutive samples is one result: it grows its clip but counts once.
    const key = `${trigger.id}\u0000${input.path}`;
    const previousSeen = this.#lastSeen.get(key);
    this.#lastSeen.set(key, result.timestamp);
    const continued = !statTrackerMatch && previousSeen !== undefined && Math.abs(result.timestamp - previousSeen) <= this.#sameResultGap;
    const weight = continued ? 0 : trigger.weight * size;
    const condition = trigger.streak;
    if (!condition) {
      target.addClip(result.timestamp, trigger, input.path, weight);
      return;
    }
    if (continued) return;
    target.addDetection(result.timestamp, weight, input.path);
    let tracker = this.#streaks.get(key);
    if (!tracker) this.#streaks.set(key, (tracker = new StreakTracker(condition)));
    const streak = tracker.add(result.timestamp);
    if (streak) target.addStreakClip(streak, trigger, input.path);
  }

  #storesTarget(): DetectionTarget {
    const { configs, clips, series } = this;
    return {
      findTrigger: (id) => configs.selectedTriggers.find((t) => t.id === id),
      addClip: (time, trigger, path, weight) => clips.addClip(time, trigger, path, weight),
      addDetection: (time, weight, path) => clips.addDetection(time, weight, path),
      addStreakClip: (streak, trigger, path) => clips.addStreakClip(streak, trigger, path),
      lastStatValue: (id, path) => SeriesStore.lastValue(series.find(id, path)),
      appendStatPoint: (id, path, point) => series.appendStatPoint(id, path, point),
    };
  }

  /** Confirms a stat reading once its run of equal values reaches `matchesRequired` (1 when absent). */
  readStat(trigger: Trigger, result: TriggerResult): StatReading | null {
    if (typeof result.value !== 'string') throw new Error('Stat Tracker response value must be a string');
    const parser = trigger.parser;
    if (!(parser instanceof StatTrackerParser)) throw new Error('Parse function called for non-Stat Tracker trigger');
    const matched = parser.matchStat(result.value);
    if (matched === null) return null;
    const value = parseInt(matched, 10);
    let state = this.#statMatches.get(trigger.id);
    if (!state || state.value !== value) {
      state = { value, matches: 1, time: result.timestamp };
      this.#statMatches.set(trigger.id, state);
    } else {
      state.matches += 1;
    }
    return state.matches === (trigger.matchesRequired ?? 1) ? { newValue: value, timestamp: result.timestamp } : null;
  }
}
