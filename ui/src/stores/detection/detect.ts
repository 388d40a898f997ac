// Decides, for every trigger result of a run, whether the moment deserves a
// clip: text results by the trigger's parser, classifier results by class
// index 0, stat-tracker numbers by how confirmed readings change. Keeps the
// per-trigger run of equal stat readings (in memory, emptied per job).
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
  addClip(time: number, trigger: Trigger, inputPath: string): void;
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
  /** Trigger id and pattern of every refused pattern already reported. */
  readonly #reportedRefusals = new Set<string>();

  constructor(
    private readonly configs: ConfigStore,
    private readonly clips: ClipsStore,
    private readonly series: SeriesStore,
    /** Where refused patterns are shown. */
    private readonly notices: NoticeBoard = new NoticeBoard(),
  ) {}

  /** Empties the stat-reading state (each job starts fresh). */
  resetStatMatches(): void {
    this.#statMatches.clear();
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
    if (parser instanceof StatTrackerParser) {
      const reading = this.readStat(trigger, result);
      if (reading) {
        const previous = target.lastStatValue(result.triggerId, input.path);
        if (previous !== undefined && previous !== 0 && !Number.isNaN(previous) && parser.shouldClip(previous, reading.newValue)) {
          if (!target.quiet) log.info('should clip', previous, reading.newValue, true);
          statTrackerMatch = true;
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
    target.addClip(result.timestamp, trigger, input.path);
  }

  #storesTarget(): DetectionTarget {
    const { configs, clips, series } = this;
    return {
      findTrigger: (id) => configs.selectedTriggers.find((t) => t.id === id),
      addClip: (time, trigger, path) => clips.addClip(time, trigger, path),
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
