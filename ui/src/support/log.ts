// The interface log: one line per call at three levels, each line beginning with
// its area's bracketed tag ("[export] ..."). Lines go to the console, and to any
// sink added with `addLogSink` (tests capture lines this way; the shell may
// forward them to a file).
export type LogLevel = 'info' | 'warn' | 'error';
export type LogSink = (level: LogLevel, line: string) => void;

const sinks = new Set<LogSink>();

export function addLogSink(sink: LogSink): () => void {
  sinks.add(sink);
  return () => sinks.delete(sink);
}

function write(level: LogLevel, parts: unknown[]): void {
  const line = parts.map((p) => (typeof p === 'string' ? p : safeStringify(p))).join(' ');
  for (const sink of sinks) sink(level, line);
  (level === 'info' ? console.log : level === 'warn' ? console.warn : console.error)(line);
}

function safeStringify(value: unknown): string {
  if (value instanceof Error) return value.message;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

export const log = {
  info: (...parts: unknown[]) => write('info', parts),
  warn: (...parts: unknown[]) => write('warn', parts),
  error: (...parts: unknown[]) => write('error', parts),
};

/** Tag used for lines about the desktop shell integration (events, drops, temp folder). */
export const SHELL_TAG = '[shell]';
