// Re-derives the clips and stat series of one input from its stored results,
// through the same detection as processing (ClipDetector) into scratch lists.
// Interface thread; synchronous (no shell calls), so a whole re-tune is one step.
import type { Clip } from '../../domain/clips/clip';
import { mergeClip } from '../../domain/clips/mergeClip';
import { Detections } from '../../domain/clips/detections';
import { placeStreakClip, type Streak } from '../../domain/clips/streak';
import type { ClipDetector, DetectionTarget } from '../detection/detect';
import type { Trigger } from '../../domain';
import { insertIgnored, insertStatPoint, type StatTrackerSeries } from '../series/seriesStore';
import type { StoredRun } from './storedResults';

export interface DerivedInput {
  /** Scored (the detections inside each, weighted). */
  clips: Clip[];
  series: StatTrackerSeries[];
  detections: Detections;
}

/**
 * Replays the stored results of the triggers in `replayed` (arrival order),
 * as processing would have handled them with `triggers`; the series get the
 * closing point at `duration` like a finished job (when it is known).
 */
export function deriveInput(
  run: StoredRun,
  replayed: ReadonlySet<string>,
  triggers: readonly Trigger[],
  detector: ClipDetector,
  duration: number,
  /** The sampling rate of the stored scan (one on-screen result spans consecutive samples). */
  samplesPerSecond = 2,
): DerivedInput {
  // Clips merge only with clips of their own trigger: one list per trigger
  // keeps each merge's search short.
  const clipsOf = new Map<string, Clip[]>();
  const series = new Map<string, StatTrackerSeries>();
  const path = run.inputPath;
  // The first trigger of each id, as the selected configuration's lookup finds it.
  const byId = new Map<string, Trigger>();
  for (const t of triggers) if (!byId.has(t.id)) byId.set(t.id, t);
  const detections = new Detections();
  const streakClips = new WeakMap<Streak, Clip>();
  const listOf = (id: string) => {
    let list = clipsOf.get(id);
    if (!list) clipsOf.set(id, (list = []));
    return list;
  };
  const target: DetectionTarget = {
    findTrigger: (id) => byId.get(id),
    quiet: true,
    addClip: (time, trigger, inputPath, weight) => {
      detections.add(time, weight);
      mergeClip(listOf(trigger.id), time, trigger, inputPath, duration);
    },
    addDetection: (time, weight) => detections.add(time, weight),
    addStreakClip: (streak, trigger, inputPath) => {
      placeStreakClip(listOf(trigger.id), streakClips, streak, trigger, inputPath, duration);
    },
    lastStatValue: (id) => {
      const data = series.get(id)?.data;
      return data?.[data.length - 1]?.value;
    },
    appendStatPoint: (id, inputPath, point) => {
      let s = series.get(id);
      if (!s) series.set(id, (s = { triggerId: id, inputPath, data: [] }));
      insertStatPoint(s.data, point);
    },
    ignoreStatReading: (id, inputPath, reading) => {
      let s = series.get(id);
      if (!s) series.set(id, (s = { triggerId: id, inputPath, data: [] }));
      insertIgnored((s.ignored ??= []), reading);
    },
  };
  const take = run.ids.map((id) => replayed.has(id));
  const input = { path };
  // One reusable payload object: detection reads it and keeps nothing of it.
  const result = { triggerId: '', timestamp: 0, value: null as unknown, confidence: null as number | null };
  detector.resetStatMatches(samplesPerSecond);
  for (let i = 0; i < run.trigger.length; i++) {
    const t = run.trigger[i]!;
    if (!take[t]) continue;
    result.triggerId = run.ids[t]!;
    result.timestamp = run.timestamp[i]!;
    result.value = run.value[i];
    result.confidence = run.confidence[i] ?? null;
    detector.detectClips(result, input, target);
  }
  detector.endInput();
  if (duration > 0) {
    for (const s of series.values()) if (s.data.length > 0) insertStatPoint(s.data, { time: duration, value: s.data[s.data.length - 1]!.value });
  }
  const clips = [...clipsOf.values()].flat();
  for (const clip of clips) detections.score(clip);
  return { clips, series: [...series.values()], detections };
}
