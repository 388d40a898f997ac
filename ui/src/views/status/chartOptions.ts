// ApexCharts options of the stats graph: one area series per stat-tracker series
// of the selected input, names and colours from the trigger's `chartOptions`.
import type { ApexOptions } from 'apexcharts';

export interface GraphPoint {
  time: number;
  value: number;
}

export interface GraphSeries {
  triggerId: string;
  data: readonly GraphPoint[];
}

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
  if (!trigger || !trigger.statTracker) return { name: series.triggerId, markerSize: 4, curve: 'smooth' };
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
    curve: typeof o.stroke?.curve === 'string' ? o.stroke.curve : 'smooth',
  };
}

/** Series colours: a series' own colour, else the next palette colour. */
function colours(looks: readonly SeriesLook[]): string[] {
  let next = 0;
  return looks.map((l) => l.color ?? PALETTE[next++ % PALETTE.length]);
}

export function graphSeries(series: readonly GraphSeries[], triggers: readonly GraphTrigger[]) {
  return series.map((s) => ({
    name: lookOf(s, triggers).name,
    data: s.data.map((p) => ({ x: p.time * 1000, y: p.value })),
  }));
}

export function chartOptions(
  series: readonly GraphSeries[],
  triggers: readonly GraphTrigger[],
  durationSeconds: number,
  onPointClick: (seriesIndex: number, pointIndex: number) => void,
): ApexOptions {
  const looks = series.map((s) => lookOf(s, triggers));
  const format = durationSeconds > 3600 ? 'H:mm:ss' : 'mm:ss';
  return {
    chart: {
      id: 'stat-trackers',
      type: 'area',
      stacked: false,
      width: '100%',
      height: '100%',
      background: 'transparent',
      toolbar: { show: false },
      zoom: { enabled: false },
      animations: { enabled: true, animateGradually: { enabled: true }, dynamicAnimation: { enabled: true } },
      events: {
        markerClick: (_e, _chart, opts) => {
          if (opts) onPointClick(opts.seriesIndex, opts.dataPointIndex);
        },
      },
    },
    theme: { mode: 'dark', palette: 'palette1' },
    colors: colours(looks),
    series: graphSeries(series, triggers),
    grid: { show: false },
    dataLabels: { enabled: false },
    xaxis: {
      type: 'datetime',
      min: 0,
      max: durationSeconds * 1000,
      labels: { format, datetimeUTC: true },
      tooltip: { enabled: false },
    },
    yaxis: looks.map((l) => ({ show: false, labels: { show: false }, ...(l.yaxis ?? {}) })),
    markers: { size: looks.map((l) => l.markerSize) },
    stroke: { curve: looks.map((l) => l.curve) as NonNullable<ApexOptions['stroke']>['curve'] },
    fill: {
      type: 'gradient',
      gradient: { shadeIntensity: 1, inverseColors: false, opacityFrom: 0.5, opacityTo: 0, stops: [0, 90, 100] },
    },
    legend: { show: true, position: 'bottom' },
    tooltip: { shared: false, intersect: true, x: { show: false, format } },
    annotations: {},
  };
}
