// The stored results of one input's last scan and the clips they gave, as
// files in the per-user cache folder ("Quilldrake/results/"). The results are
// kept in arrival order as columns (one entry per `trigger-run` payload) with
// the scan fingerprint of each trigger and the input file's stamp. Reading
// checks everything: a file that is not exactly what this module writes, or
// that names another input, is refused with the reason. Pure functions.
import type { Clip } from '../../domain/clips/clip';
import { fileName } from '../../domain/inputs/input';
import type { FileStamp } from './fingerprint';

export type ResultValue = string | number | boolean | null;

export interface StoredRun {
  inputPath: string;
  stamp: FileStamp;
  /** Scan fingerprint of each trigger that ran, by id. */
  scanKeys: Map<string, string>;
  /** Trigger ids; `trigger` holds indices into it. */
  ids: string[];
  trigger: number[];
  timestamp: number[];
  frameNum: number[];
  value: ResultValue[];
  /** Classifier confidence, null for text results. */
  confidence: (number | null)[];
}

const RESULTS_FORMAT = 'quilldrake-trigger-results';
const CLIPS_FORMAT = 'quilldrake-derived-clips';
const VERSION = 1;

/** Cache file names of an input: readable stem plus a hash of the whole path. */
export function storedRunPaths(folder: string, inputPath: string): { results: string; clips: string } {
  const stem = fileName(inputPath).replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 60) || 'input';
  const base = `${folder}${stem}-${pathHash(inputPath)}`;
  return { results: base + '.results.json', clips: base + '.clips.json' };
}

/** 53-bit hash of a path as 14 hexadecimal digits (cyrb53). */
function pathHash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(16).padStart(14, '0');
}

export function storedRunText(run: StoredRun): string {
  return JSON.stringify({
    format: RESULTS_FORMAT,
    version: VERSION,
    inputPath: run.inputPath,
    size: run.stamp.size,
    mtimeMs: run.stamp.mtimeMs,
    triggers: run.ids.map((id) => ({ id, scan: run.scanKeys.get(id) ?? '' })),
    results: { trigger: run.trigger, timestamp: run.timestamp, frameNum: run.frameNum, value: run.value, confidence: run.confidence },
  });
}

/** Reads a results file written for `inputPath`; throws an Error naming what is wrong. */
export function parseStoredRun(text: string, inputPath: string): StoredRun {
  const top = storedHeader(text, RESULTS_FORMAT, inputPath, 'results');
  const stamp = { size: finite(top.size, 'size'), mtimeMs: finite(top.mtimeMs, 'mtimeMs') };
  if (!Array.isArray(top.triggers)) throw new Error('"triggers" is not a list');
  const ids: string[] = [];
  const scanKeys = new Map<string, string>();
  for (const entry of top.triggers) {
    const t = record(entry, 'a trigger entry');
    if (typeof t.id !== 'string' || typeof t.scan !== 'string') throw new Error('a trigger entry lacks its id or fingerprint');
    ids.push(t.id);
    scanKeys.set(t.id, t.scan);
  }
  const r = record(top.results, '"results"');
  const columns = ['trigger', 'timestamp', 'frameNum', 'value', 'confidence'] as const;
  for (const name of columns) if (!Array.isArray(r[name])) throw new Error(`results column "${name}" is missing`);
  const trigger = r.trigger as unknown[];
  const timestamp = r.timestamp as unknown[];
  const frameNum = r.frameNum as unknown[];
  const value = r.value as unknown[];
  const confidence = r.confidence as unknown[];
  const n = trigger.length;
  if (timestamp.length !== n || frameNum.length !== n || value.length !== n || confidence.length !== n) {
    throw new Error('results columns differ in length');
  }
  for (let i = 0; i < n; i++) {
    const t = trigger[i];
    if (typeof t !== 'number' || !Number.isInteger(t) || t < 0 || t >= ids.length) throw new Error(`result ${i} names no trigger`);
    if (typeof timestamp[i] !== 'number' || !Number.isFinite(timestamp[i])) throw new Error(`result ${i} has no time`);
    if (typeof frameNum[i] !== 'number') throw new Error(`result ${i} has no frame number`);
    const v = value[i];
    if (v !== null && typeof v !== 'string' && typeof v !== 'number' && typeof v !== 'boolean') throw new Error(`result ${i} has an unreadable value`);
    const c = confidence[i];
    if (c !== null && typeof c !== 'number') throw new Error(`result ${i} has an unreadable confidence`);
  }
  return {
    inputPath,
    stamp,
    scanKeys,
    ids,
    trigger: trigger as number[],
    timestamp: timestamp as number[],
    frameNum: frameNum as number[],
    value: value as ResultValue[],
    confidence: confidence as (number | null)[],
  };
}

/** The clips the stored results gave at the last scan or re-derivation. */
export function derivedClipsText(inputPath: string, clips: readonly Clip[]): string {
  return JSON.stringify({
    format: CLIPS_FORMAT,
    version: VERSION,
    inputPath,
    clips: clips.map((c) => [c.type, c.start, c.end, c.triggerTime]),
  });
}

/** Reads a derived-clips file of `inputPath`; throws an Error naming what is wrong. */
export function parseDerivedClips(text: string, inputPath: string): Clip[] {
  const top = storedHeader(text, CLIPS_FORMAT, inputPath, 'clips');
  if (!Array.isArray(top.clips)) throw new Error('"clips" is not a list');
  return top.clips.map((entry, i) => {
    if (!Array.isArray(entry) || entry.length !== 4 || typeof entry[0] !== 'string' || !entry.slice(1).every((x) => typeof x === 'number')) {
      throw new Error(`clip ${i} is unreadable`);
    }
    return { type: entry[0], start: entry[1], end: entry[2], triggerTime: entry[3], inputPath };
  });
}

/** The top-level object of a stored file, checked to be of `format`, this version and `inputPath`. */
function storedHeader(text: string, format: string, inputPath: string, what: string): Record<string, unknown> {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error('the file is not JSON');
  }
  const top = record(data, 'the file');
  if (top.format !== format || top.version !== VERSION) throw new Error('unknown format or version');
  if (top.inputPath !== inputPath) throw new Error(`the ${what} are of another file (${String(top.inputPath)})`);
  return top;
}

function record(value: unknown, what: string): Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error(`${what} is not an object`);
  return value as Record<string, unknown>;
}

function finite(value: unknown, name: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new Error(`"${name}" is not a number`);
  return value;
}
