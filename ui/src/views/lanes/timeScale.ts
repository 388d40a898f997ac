// The time scale over the trigger lanes: tick times at a round step that
// gives at most `maxTicks` ticks over the video, and their labels. Pure.

const STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400];

/** Tick times 0, step, 2·step… ≤ duration, at the smallest round step giving at most `maxTicks` ticks. */
export function timeTicks(duration: number, maxTicks: number): number[] {
  if (!(duration > 0) || maxTicks < 1) return [];
  const step = STEPS.find((s) => Math.floor(duration / s) + 1 <= maxTicks) ?? Math.ceil(duration / maxTicks / 3600) * 3600;
  const ticks: number[] = [];
  for (let t = 0; t <= duration + 1e-9; t += step) ticks.push(t);
  return ticks;
}

/** "m:ss", or "h:mm:ss" when the video is an hour or longer. */
export function tickLabel(seconds: number, duration: number): string {
  const s = Math.round(seconds);
  const two = (n: number) => String(n).padStart(2, '0');
  if (duration >= 3600) return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}
