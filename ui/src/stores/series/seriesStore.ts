// Confirmed values of each stat-tracker trigger on each input, over video
// time. Stored whole under "statTrackers" on every change. Observable: views
// redraw on `series`. Interface thread only.
import { action, computed, makeObservable, observable } from 'mobx';
import type { Shell } from '../../shell/api';
import { StoreWriter, readStoredList, reportUnreadable } from '../persist';
import { NoticeBoard } from '../notices/noticeBoard';
import type { IgnoredStatReading } from '../detection/detect';

export interface StatPoint {
  time: number;
  value: number;
}

export interface StatTrackerSeries {
  triggerId: string;
  inputPath: string;
  /** Ascending `time`; equal times keep their order of arrival. */
  data: StatPoint[];
  /** Readings the trust rules left out, ascending `time`; absent when none. */
  ignored?: IgnoredStatReading[];
}

const SERIES_KEY = 'statTrackers';

export class SeriesStore {
  revision = 0;
  #list: StatTrackerSeries[] = [];
  readonly #writer: StoreWriter;

  constructor(
    private readonly shell: Shell,
    /** Where dropped entries and failed writes are shown. */
    private readonly notices: NoticeBoard = new NoticeBoard(),
  ) {
    this.#writer = new StoreWriter(shell, SERIES_KEY, () => JSON.stringify(this.#list, null, 2), '[stat-trackers]', 0, notices);
    makeObservable(this, { revision: observable, series: computed, appendStatPoint: action, addIgnored: action, replaceSeries: action, clearStatSeries: action, load: action });
  }

  /** Every series, in the order created. */
  get series(): readonly StatTrackerSeries[] {
    void this.revision;
    return this.#list.slice();
  }

  /** Loads the stored series (start-up): series that do not read are dropped, an unreadable value gives none (both shown). */
  async load(): Promise<void> {
    let list: StatTrackerSeries[] = [];
    try {
      const text = await this.shell.store.get(SERIES_KEY);
      if (text !== null) {
        list = readStoredList(text, readStoredSeries, { tag: '[stat-trackers]', what: 'stat-tracker series', notices: this.notices });
      }
    } catch (error) {
      reportUnreadable('[stat-trackers] Could not read the stored series:', 'stat-tracker series', error, this.notices);
    }
    action(() => {
      this.#list = list;
      this.revision++;
    })();
  }

  /** Adds a point to the series of that trigger and input (made when missing), keeping times ascending. */
  appendStatPoint(triggerId: string, inputPath: string, point: StatPoint): void {
    let series = this.#list.find((s) => s.triggerId === triggerId && s.inputPath === inputPath);
    if (!series) {
      series = { triggerId, inputPath, data: [] };
      this.#list.push(series);
    }
    insertStatPoint(series.data, point);
    this.revision++;
    this.#writer.schedule();
  }

  /** Records a reading the trust rules left out beside the series of that trigger and input (made when missing). */
  addIgnored(triggerId: string, inputPath: string, reading: IgnoredStatReading): void {
    let series = this.#list.find((s) => s.triggerId === triggerId && s.inputPath === inputPath);
    if (!series) {
      series = { triggerId, inputPath, data: [] };
      this.#list.push(series);
    }
    insertIgnored((series.ignored ??= []), reading);
    this.revision++;
    this.#writer.schedule();
  }

  /** Replaces the series of the given (trigger, input) pairs by `replacement` (re-derivation). */
  replaceSeries(replaced: (series: StatTrackerSeries) => boolean, replacement: readonly StatTrackerSeries[]): void {
    this.#list = [...this.#list.filter((s) => !replaced(s)), ...replacement];
    this.revision++;
    this.#writer.schedule();
  }

  clearStatSeries(): void {
    this.#list = [];
    this.revision++;
    this.#writer.schedule();
  }

  /** The series of one input, in list order. */
  seriesOfInput(inputPath: string): StatTrackerSeries[] {
    void this.revision;
    return this.#list.filter((s) => s.inputPath === inputPath);
  }

  /** The value of a series' last point, or undefined when it has none. */
  static lastValue(series: StatTrackerSeries | undefined): number | undefined {
    return series?.data[series.data.length - 1]?.value;
  }

  /** The series of a trigger on an input, if any (no tracking). */
  find(triggerId: string, inputPath: string): StatTrackerSeries | undefined {
    return this.#list.find((s) => s.triggerId === triggerId && s.inputPath === inputPath);
  }

  flush(): Promise<void> {
    return this.#writer.flush();
  }
}

/** Inserts `point` after every point at or before its time (equal times keep their order of arrival). */
export function insertStatPoint(data: StatPoint[], point: StatPoint): void {
  let at = data.length;
  while (at > 0 && data[at - 1]!.time > point.time) at--;
  if (at === data.length) data.push({ time: point.time, value: point.value });
  else data.splice(at, 0, { time: point.time, value: point.value });
}

/** Inserts `reading` after every reading at or before its time. */
export function insertIgnored(list: IgnoredStatReading[], reading: IgnoredStatReading): void {
  let at = list.length;
  while (at > 0 && list[at - 1]!.time > reading.time) at--;
  list.splice(at, 0, reading);
}

const IGNORED_REASONS: ReadonlySet<unknown> = new Set(['low-confidence', 'lone-jump', 'partial']);

/** A stored ignored reading, or null when it does not read. */
function readIgnored(entry: unknown): IgnoredStatReading | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const { time, value, reason, confidence, neighbours } = entry as Record<string, unknown>;
  if (typeof time !== 'number' || !Number.isFinite(time) || typeof value !== 'number' || !IGNORED_REASONS.has(reason)) return null;
  const out: IgnoredStatReading = { time, value, reason: reason as IgnoredStatReading['reason'] };
  if (typeof confidence === 'number') out.confidence = confidence;
  if (Array.isArray(neighbours) && neighbours.length === 2 && neighbours.every((n) => typeof n === 'number')) out.neighbours = [neighbours[0], neighbours[1]];
  return out;
}

/**
 * A stored series in its loaded form, or null when it does not read (ids not
 * texts, data not a list, or a point without a numeric time). A value may be
 * null: an unreadable number is stored that way.
 */
function readStoredSeries(entry: unknown): StatTrackerSeries | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const s = entry as Record<string, unknown>;
  if (typeof s.triggerId !== 'string' || typeof s.inputPath !== 'string' || !Array.isArray(s.data)) return null;
  const data: StatPoint[] = [];
  for (const point of s.data as unknown[]) {
    if (typeof point !== 'object' || point === null) return null;
    const { time, value } = point as Record<string, unknown>;
    if (typeof time !== 'number' || !Number.isFinite(time) || (typeof value !== 'number' && value !== null)) return null;
    data.push({ time, value: value as number });
  }
  const series: StatTrackerSeries = { triggerId: s.triggerId, inputPath: s.inputPath, data };
  // Ignored readings are a note beside the series: one that does not read is left out, never the series.
  if (Array.isArray(s.ignored)) {
    const ignored = s.ignored.map(readIgnored).filter((r): r is IgnoredStatReading => r !== null);
    if (ignored.length > 0) series.ignored = ignored;
  }
  return series;
}
