// ApexCharts options of the stats graph: one stepped area series per stat-tracker
// series of the selected input (a value holds until it changes), names and
// colours from the trigger's `chartOptions`, a labelled value axis per series
// (the first on the left, the second on the right) and a time axis; readings
// the trust rules left out are drawn as crosses on their series' axis.
import type { ApexOptions } from 'apexcharts';

export interface GraphPoint {
  time: number;
  value: number;
}

export interface GraphSeries {
  triggerId: string;
  data: readonly GraphPoint[];
  /** Readings left out (not part of the line). */
  ignored?: readonly GraphPoint[];
}

/** Colour of the crosses that mark ignored readings. */
export const IGNORED_COLOUR = '#ff5b5b';

/** What the graph needs of a trigger: its title and, for stat trackers, the
 *  parser's `chartOptions` object. */
export interface GraphTrigger {
  id: string;
  title: string;
  statTracker: boolean;
  chartOptions?: Record<string, unknown>;
}

export const PALETTE = ['#008ffb', '#00e396', '#feb019', '#ff4560', '#775dd0'];

interface SeriesLook {
  name: string;
  color?: string;
  yaxis?: Record<string, unknown>;
  markerSize: number;
  curve: string;
}

function lookOf(series: GraphSeries, triggers: readonly GraphTrigger[]): SeriesLook {
  const trigger = triggers.find((t) => t.id === series.triggerId);
  if (!trigger || !trigger.statTracker) return { name: series.triggerId, markerSize: 4, curve: 'stepline' };
  const o = (trigger.chartOptions ?? {}) as {
    name?: unknown;
    color?: unknown;
    yaxis?: unknown;
    markers?: { size?: unknown };
    stroke?: { curve?: unknown };
  };
  return {
    name: typeof o.name === 'string' ? o.name : trigger.title,
    color: typeof o.color === 'string' ? o.color : undefined,
    yaxis: o.yaxis && typeof o.yaxis === 'object' ? (o.yaxis as Record<string, unknown>) : undefined,
    markerSize: typeof o.markers?.size === 'number' ? o.markers.size : 4,
    curve: typeof o.stroke?.curve === 'string' ? o.stroke.curve : 'stepline',
  };
}

/** Series colours: a series' own colour, else the next palette colour. */
function colours(looks: readonly SeriesLook[]): string[] {
  let next = 0;
  return looks.map((l) => l.color ?? PALETTE[next++ % PALETTE.length]);
}

/** The chart's series: every stat series (in order, so a series' index is its
 *  index in `series`), then one series of crosses per stat series with ignored readings. */
export function graphSeries(series: readonly GraphSeries[], triggers: readonly GraphTrigger[]) {
  const lines = series.map((s) => ({
    name: lookOf(s, triggers).name,
    type: 'area',
    data: s.data.map((p) => ({ x: p.time * 1000, y: p.value })),
  }));
  // A mark far off its series' range is drawn at the range's edge: the axis is the line's, never stretched by a misread.
  const marks = markedParents(series).map((parent) => {
    const range = valueRange(series[parent]!.data);
    return {
      name: `${lines[parent]!.name} (ignored)`,
      type: 'scatter',
      data: series[parent]!.ignored!.map((p) => ({ x: p.time * 1000, y: range ? Math.min(range.max, Math.max(range.min, p.value)) : p.value })),
    };
  });
  return [...lines, ...marks];
}

/** The value axis range of a line: its lowest and highest values widened to
 *  round whole-number ticks (1, 2, 2.5 or 5 times a power of ten, at most 6 intervals), or null without values. */
export function valueRange(data: readonly GraphPoint[]): { min: number; max: number; tickAmount: number } | null {
  let lo = Infinity;
  let hi = -Infinity;
  for (const p of data) {
    if (!Number.isFinite(p.value)) continue;
    lo = Math.min(lo, p.value);
    hi = Math.max(hi, p.value);
  }
  if (lo > hi) return null;
  // The axis spans the line's own values (a large score is not squashed against zero).
  if (hi === lo) hi = lo + 1;
  const power = 10 ** Math.floor(Math.log10((hi - lo) / 6));
  // Readings are whole numbers: so are the steps.
  const steps = [1, 2, 2.5, 5, 10, 20].map((f) => f * power).filter((st) => Number.isInteger(st));
  const step = steps.find((st) => Math.ceil(hi / st) - Math.floor(lo / st) <= 6) ?? steps.at(-1)!;
  const min = Math.floor(lo / step) * step;
  const max = Math.ceil(hi / step) * step;
  return { min, max, tickAmount: Math.round((max - min) / step) };
}

/** Indices of the series that have ignored readings, in order. */
function markedParents(series: readonly GraphSeries[]): number[] {
  return series.flatMap((s, i) => ((s.ignored?.length ?? 0) > 0 ? [i] : []));
}

/** A value as the axis shows it: whole numbers with thousands grouped. */
export function axisNumber(value: number): string {
  return Number.isFinite(value) ? Math.round(value).toLocaleString('en-US') : '';
}

export function chartOptions(
  series: readonly GraphSeries[],
  triggers: readonly GraphTrigger[],
  durationSeconds: number,
  onPointClick: (seriesIndex: number, pointIndex: number) => void,
  /** A click on an ignored reading: the index of its series and of the reading in the series' `ignored`. */
  onIgnoredClick: (seriesIndex: number, readingIndex: number) => void = () => {},
): ApexOptions {
  const looks = series.map((s) => lookOf(s, triggers));
  const format = durationSeconds > 3600 ? 'H:mm:ss' : 'mm:ss';
  const all = graphSeries(series, triggers);
  const marks = markedParents(series).map((parent) => ({ parent }));
  const lineColours = colours(looks);
  const yaxis = [
    ...looks.map((l, i) => ({
      seriesName: l.name,
      show: i < 2,
      opposite: i === 1,
      ...(valueRange(series[i]!.data) ?? {}),
      title: { text: l.name, style: { color: lineColours[i], fontWeight: 500 } },
      labels: { formatter: axisNumber, style: { colors: '#a9b1bb' } },
      ...(l.yaxis ?? {}),
    })),
    ...marks.map((m) => ({ seriesName: looks[m.parent]!.name, show: false })),
  ];
  return {
    chart: {
      id: 'stat-trackers',
      type: 'line',
      stacked: false,
      width: '100%',
      height: '100%',
      background: 'transparent',
      toolbar: { show: false },
      zoom: { enabled: false },
      animations: { enabled: true, animateGradually: { enabled: true }, dynamicAnimation: { enabled: true } },
      events: {
        markerClick: (_e, _chart, opts) => {
          if (opts && opts.seriesIndex < series.length) onPointClick(opts.seriesIndex, opts.dataPointIndex);
        },
        // The crosses are a scatter series: a click on one is a data-point selection.
        dataPointSelection: (_e, _chart, opts) => {
          const mark = opts ? marks[opts.seriesIndex - series.length] : undefined;
          if (mark) onIgnoredClick(mark.parent, opts!.dataPointIndex);
        },
      },
    },
    theme: { mode: 'dark', palette: 'palette1' },
    colors: [...lineColours, ...marks.map(() => IGNORED_COLOUR)],
    series: all as ApexOptions['series'],
    grid: { show: true, borderColor: 'rgba(255, 255, 255, 0.08)', xaxis: { lines: { show: false } }, yaxis: { lines: { show: true } } },
    dataLabels: { enabled: false },
    xaxis: {
      type: 'datetime',
      min: 0,
      max: durationSeconds * 1000,
      labels: { format, datetimeUTC: true, style: { colors: '#a9b1bb' } },
      title: { text: 'Video time', style: { color: '#a9b1bb', fontWeight: 500 } },
      tooltip: { enabled: false },
    },
    yaxis,
    markers: {
      size: [...looks.map((l) => l.markerSize), ...marks.map(() => 6)],
      shape: [...looks.map(() => 'circle' as const), ...marks.map(() => 'cross' as const)],
      strokeWidth: [...looks.map(() => 2), ...marks.map(() => 2)],
      hover: { sizeOffset: 2 },
    },
    stroke: {
      curve: [...looks.map((l) => l.curve), ...marks.map(() => 'straight')] as NonNullable<ApexOptions['stroke']>['curve'],
      width: [...looks.map(() => 2), ...marks.map(() => 0)],
    },
    fill: {
      type: [...looks.map(() => 'gradient'), ...marks.map(() => 'solid')],
      gradient: { shadeIntensity: 1, inverseColors: false, opacityFrom: 0.35, opacityTo: 0, stops: [0, 90, 100] },
    },
    // One row of entries: grouped by axis, a series and its crosses would stack.
    legend: { show: true, position: 'bottom', clusterGroupedSeries: false },
    tooltip: {
      shared: false,
      intersect: true,
      x: { show: true, format },
      y: {
        // A mark shows the value read, not where it is drawn.
        formatter: (value: number, opts?: { seriesIndex: number; dataPointIndex: number }) => {
          const mark = opts && opts.seriesIndex >= series.length ? marks[opts.seriesIndex - series.length] : undefined;
          const read = mark ? series[mark.parent]!.ignored?.[opts!.dataPointIndex]?.value : undefined;
          return read !== undefined ? `${axisNumber(read)} (ignored)` : axisNumber(value);
        },
      },
    },
    annotations: {},
  };
}
