// Captures interface log lines during a test.
import { addLogSink, type LogLevel } from '../support/log';

export interface CapturedLog {
  lines: { level: LogLevel; line: string }[];
  /** Lines at `level` (all levels when absent). */
  texts(level?: LogLevel): string[];
  stop(): void;
}

export function captureLog(): CapturedLog {
  const lines: CapturedLog['lines'] = [];
  const stop = addLogSink((level, line) => lines.push({ level, line }));
  return {
    lines,
    texts: (level) => lines.filter((l) => !level || l.level === level).map((l) => l.line),
    stop,
  };
}
