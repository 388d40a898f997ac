// What produced a trigger's results: the scan fingerprint (the input file's
// size and modification time; the trigger's crop, filter, recognizer with its
// hints and taught glyphs, and the sampling rate). Results are reusable while it is unchanged;
// everything else a trigger has (pattern, parser kind, clip condition,
// matches required, padding, enabled) only decides clips. Pure functions.
import type { JobConfig, TriggerConfig } from '../../domain';

export interface FileStamp {
  size: number;
  mtimeMs: number;
}

/** The scan fingerprint of one trigger entry of a job request, as canonical text. */
export function triggerScanKey(entry: TriggerConfig, samplesPerSecond: number): string {
  const c = entry.cropFunction;
  return JSON.stringify({
    ai: entry.ai,
    modelDir: entry.modelDir,
    crop: [c.xPercent, c.yPercent, c.widthPercent, c.heightPercent],
    // The colour threshold keeps the key it always had; the adaptive one names its kind.
    filters: entry.filters.map((f) => ('_type' in f ? [f._type, f.text, f.method, f.windowPercent, f.k] : [f.r, f.g, f.b, f.threshold])),
    // Taught glyphs join the key only when there are any: earlier keys stay as they were.
    ocr: entry.ocr ? [entry.ocr.characters, entry.ocr.layout, ...(entry.ocr.glyphs?.length ? [entry.ocr.glyphs] : [])] : null,
    samplesPerSecond,
  });
}

/** Scan fingerprint of every trigger the backend runs for this request, by trigger id. */
export function requestScanKeys(request: JobConfig): Map<string, string> {
  return new Map(request.triggers.map((entry) => [entry.id, triggerScanKey(entry, request.samplesPerSecond)]));
}

export function sameStamp(a: FileStamp, b: FileStamp): boolean {
  return a.size === b.size && a.mtimeMs === b.mtimeMs;
}
