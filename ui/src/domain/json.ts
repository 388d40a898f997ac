// JSON text as the interface stores it: two-space indentation; numbers in
// JavaScript's shortest round-trip form (whole numbers without a fraction).
export type JsonObject = Record<string, unknown>;

export function toJsonText(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Sets an own, enumerable key; safe for any key read from a file ("__proto__" included). */
export function setOwn(target: JsonObject, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/** A deep copy of plain JSON data. */
export function cloneJson<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
