// Decides, for every trigger result of a run, whether the moment deserves a
// clip: text results by the trigger's parser, classifier results by class
// index 0, stat-tracker numbers by how confirmed readings change. A stat
// reading first passes the trigger's trust rules (statTrust.ts: low OCR
// confidence, lone jumps), which may hold it until later readings; then its
// run of equal readings confirms it (`matchesRequired`). A trigger with a
// streak condition clips only its streaks. The trust, run and streak states
// are in memory and emptied per job; `endInput` settles what is held when an
// input ends.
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
import { StatTrust, type IgnoredReason, type StatVerdict } from './statTrust';

/** A `trigger-run` payload as detection reads it. */
export interface TriggerResult {
  triggerId: string;
  timestamp: number;
  value: unknown;
  /** The OCR engine's confidence 0..1 in a text result; null or absent when it gave none. */
  confidence?: number | null;
}

/** A stat reading the trust rules left out, and why (kept beside the series, drawn by the graph and the preview). */
export interface IgnoredStatReading {
  time: number;
  value: number;
  reason: IgnoredReason;
  /** The reading's OCR confidence, when it had one. */
  confidence?: number;
  /** The kept reading before it and the reading after it (a lone jump). */
  neighbours?: [number, number];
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
  /** Records a reading the trust rules left out. */
  ignoreStatReading(triggerId: string, inputPath: string, reading: IgnoredStatReading): void;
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
  readonly #trust = new StatTrust();
  /** Where the held readings go when the input ends: the last input and target that gave a stat reading. */
  #heldFor: { input: Pick<Input, 'path'>; target: DetectionTarget } | null = null;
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
    this.#trust.reset();
    this.#heldFor = null;
    this.#streaks.clear();
    this.#lastSeen.clear();
    if (samplesPerSecond !== undefined && samplesPerSecond > 0) this.#sameResultGap = 1.5 / samplesPerSecond;
  }

  /** The input's results are all in: the stat readings still held are judged on the readings after them there are. */
  endInput(): void {
    const at = this.#heldFor;
    this.#heldFor = null;
    const triggerOf = (key: string) => at?.target.findTrigger(key);
    for (const { key, verdict } of this.#trust.flush((key) => triggerOf(key)?.statTrust)) {
      const trigger = triggerOf(key);
      if (trigger && at) this.#afterTrust(trigger, verdict, at.input, at.target);
    }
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
    if (parser instanceof StatTrackerParser) {
      const value = this.#statValue(trigger, result);
      if (value === null) return;
      this.#heldFor = { input, target };
      const sample = { value, timestamp: result.timestamp, confidence: result.confidence };
      for (const verdict of this.#trust.take(trigger.id, trigger.statTrust, sample)) this.#afterTrust(trigger, verdict, input, target);
      return;
    }
    const value = result.value;
    const readsText = trigger.ai instanceof OcrAI || trigger.ai.type === 'tesseract' || trigger.linkedTo !== undefined;
    const tesseractMatch = readsText && (value === true || (typeof value === 'string' && parser.parse(value)));
    const tensorflowMatch = trigger.ai instanceof TensorflowAI && value === 0;
    if (trigger.debug && !target.quiet) log.info('[quilldrake] matches', { statTrackerMatch: false, tesseractMatch, tensorflowMatch });
    if (!tesseractMatch && !tensorflowMatch) return;
    this.#detected(trigger, result.timestamp, input, target, false, 1);
  }

  /** A stat reading the trust rules decided on: recorded as ignored, or on to confirmation, the series and the clip condition. */
  #afterTrust(trigger: Trigger, verdict: StatVerdict, input: Pick<Input, 'path'>, target: DetectionTarget): void {
    const { sample, ignored } = verdict;
    if (ignored) {
      if (trigger.debug && !target.quiet) log.info(`[quilldrake] ${trigger.id} ignored ${sample.value} @ ${sample.timestamp}s: ${ignored.reason}`);
      target.ignoreStatReading(trigger.id, input.path, {
        time: sample.timestamp,
        value: sample.value,
        reason: ignored.reason,
        ...(typeof sample.confidence === 'number' ? { confidence: sample.confidence } : {}),
        ...(ignored.neighbours ? { neighbours: ignored.neighbours } : {}),
      });
      return;
    }
    const reading = this.#confirm(trigger, sample.value, sample.timestamp);
    if (!reading) return;
    const parser = trigger.parser as StatTrackerParser;
    const previous = target.lastStatValue(trigger.id, input.path);
    const clip = previous !== undefined && previous !== 0 && !Number.isNaN(previous) && parser.shouldClip(previous, reading.newValue);
    if (clip && !target.quiet) log.info('should clip', previous, reading.newValue, true);
    target.appendStatPoint(trigger.id, input.path, { time: reading.timestamp, value: reading.newValue });
    if (trigger.debug && !target.quiet) log.info('[quilldrake] matches', { statTrackerMatch: clip, tesseractMatch: false, tensorflowMatch: false });
    if (!clip) return;
    // A stat tracker's change weighs as much as it changed (a jump of 3 kills counts 3).
    const change = reading.newValue - previous!;
    this.#detected(trigger, reading.timestamp, input, target, true, Number.isFinite(change) ? Math.abs(change) : 1);
  }

  /** A detection at `timestamp`: a clip, or a detection of a streak; `size` multiplies the trigger's weight. */
  #detected(trigger: Trigger, timestamp: number, input: Pick<Input, 'path'>, target: DetectionTarget, statTrackerMatch: boolean, size: number): void {
    if (!target.quiet) {
      for (const line of DETECTION_BANNER) log.info(line);
      log.info(`[quilldrake] ${trigger.id} @ ${timestamp}s from ${fileName(input.path)}`);
    }
    // A text or class seen in consecutive samples is one result: it grows its clip but counts once.
    const key = `${trigger.id}\u0000${input.path}`;
    const previousSeen = this.#lastSeen.get(key);
    this.#lastSeen.set(key, timestamp);
    const continued = !statTrackerMatch && previousSeen !== undefined && Math.abs(timestamp - previousSeen) <= this.#sameResultGap;
    const weight = continued ? 0 : trigger.weight * size;
    const condition = trigger.streak;
    if (!condition) {
      target.addClip(timestamp, trigger, input.path, weight);
      return;
    }
    if (continued) return;
    target.addDetection(timestamp, weight, input.path);
    let tracker = this.#streaks.get(key);
    if (!tracker) this.#streaks.set(key, (tracker = new StreakTracker(condition)));
    const streak = tracker.add(timestamp);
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
      ignoreStatReading: (id, path, reading) => series.addIgnored(id, path, reading),
    };
  }

  /** Confirms a stat reading once its run of equal values reaches `matchesRequired` (1 when absent).
   *  Trust rules do not apply here: this is the confirmation step alone. */
  readStat(trigger: Trigger, result: TriggerResult): StatReading | null {
    const value = this.#statValue(trigger, result);
    return value === null ? null : this.#confirm(trigger, value, result.timestamp);
  }

  /** The number a stat result reads (NaN without digits), or null when the pattern finds nothing. */
  #statValue(trigger: Trigger, result: TriggerResult): number | null {
    if (typeof result.value !== 'string') throw new Error('Stat Tracker response value must be a string');
    const parser = trigger.parser;
    if (!(parser instanceof StatTrackerParser)) throw new Error('Parse function called for non-Stat Tracker trigger');
    const matched = parser.matchStat(result.value);
    return matched === null ? null : parseInt(matched, 10);
  }

  #confirm(trigger: Trigger, value: number, timestamp: number): StatReading | null {
    let state = this.#statMatches.get(trigger.id);
    if (!state || state.value !== value) {
      state = { value, matches: 1, time: timestamp };
      this.#statMatches.set(trigger.id, state);
    } else {
      state.matches += 1;
    }
    return state.matches === (trigger.matchesRequired ?? 1) ? { newValue: value, timestamp } : null;
  }
}
