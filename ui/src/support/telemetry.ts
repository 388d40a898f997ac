// Usage telemetry: named events and exception reports. The default writes them
// to the interface log; a remote service can be plugged in with `setTelemetry`
// when an identifier is configured. None is configured by default, so nothing
// leaves the machine.
import { log } from './log';

export interface Telemetry {
  track(event: string, properties?: Record<string, unknown>): void;
  captureException(error: unknown, context?: Record<string, unknown>): void;
}

const logTelemetry: Telemetry = {
  track: (event, properties) => log.info('[telemetry]', event, properties ?? {}),
  captureException: (error, context) => log.error('[telemetry] exception', error, context ?? {}),
};

let current: Telemetry = logTelemetry;

export function telemetry(): Telemetry {
  return current;
}

export function setTelemetry(next: Telemetry | null): void {
  current = next ?? logTelemetry;
}
