// The stats graph: an ApexCharts area chart over the stat-tracker series of the
// selected input. Updates in place when the series change; rebuilt when its size
// changes. A click on a point reports the series and point index; a click on an
// ignored reading's cross reports the series and the reading's index.
import { useEffect, useRef } from 'react';
import ApexCharts from 'apexcharts';
import { chartOptions, graphSeries, type GraphSeries, type GraphTrigger } from './chartOptions';

export interface StatsGraphProps {
  series: readonly GraphSeries[];
  triggers: readonly GraphTrigger[];
  durationSeconds: number;
  onPointClick: (seriesIndex: number, pointIndex: number) => void;
  onIgnoredClick?: (seriesIndex: number, readingIndex: number) => void;
}

export function StatsGraph(props: StatsGraphProps) {
  const host = useRef<HTMLDivElement>(null);
  const chart = useRef<ApexCharts | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const options = () =>
    chartOptions(
      latest.current.series,
      latest.current.triggers,
      latest.current.durationSeconds,
      (s, p) => latest.current.onPointClick(s, p),
      (s, r) => latest.current.onIgnoredClick?.(s, r),
    );

  // Build once, and again whenever the container's size changes.
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    let lastSize = '';
    const build = () => {
      chart.current?.destroy();
      chart.current = new ApexCharts(el, options());
      void chart.current.render();
    };
    const observer = new ResizeObserver(() => {
      const size = `${el.clientWidth}x${el.clientHeight}`;
      if (size === lastSize) return;
      lastSize = size;
      build();
    });
    observer.observe(el);
    return () => {
      observer.disconnect();
      chart.current?.destroy();
      chart.current = null;
    };
  }, []);

  // Data or settings changed: update in place.
  useEffect(() => {
    void chart.current?.updateOptions(options(), false, true);
  }, [props.series, props.triggers, props.durationSeconds]);

  return (
    <div className="stats-graph" data-series={graphSeries(props.series, props.triggers).length}>
      <div ref={host} className="stats-graph-host" />
    </div>
  );
}
