// Loading the editor's fields from a trigger (crop as top-left percentages of
// the current frame size) and writing them back on every change.
import { computeCropRect, filterFromJson, OcrAI, RegexParser, TensorflowAI, type Filter, StatTrackerParser, TEXT_LAYOUTS, ThresholdFilter, type Trigger } from '../../domain';
import { DEFAULT_STREAK, type AdaptiveMethod, type AdaptiveText, type EditorFields, type FilterKind, type RecognizerKind } from './fields';

export function loadFields(trigger: Trigger, W: number, H: number): EditorFields {
  const r = computeCropRect(trigger.cropFunction, W, H);
  const first = trigger.filters[0];
  const filter = first instanceof ThresholdFilter ? first : undefined;
  // Without an adaptive filter, its fields show the kind's own defaults (taken if the kind is chosen).
  const adaptive = (first && first.type === 'adaptive-threshold' ? first : filterFromJson({ type: 'adaptive-threshold' })).toJson();
  const trust = trigger.statTrust;
  const parser = trigger.parser as unknown as { type?: string; regex?: unknown; clipCondition?: { when: string; value: number } };
  return {
    title: trigger.title,
    id: trigger.id,
    enabled: trigger.enabled,
    debug: trigger.debug,
    x: (r.x * 100) / W,
    y: (r.y * 100) / H,
    width: (r.width * 100) / W,
    height: (r.height * 100) / H,
    filterKind: filterKindOf(first),
    adaptiveText: adaptive.text === 'darker' ? 'darker' : 'lighter',
    adaptiveMethod: adaptive.method === 'otsu' ? 'otsu' : 'sauvola',
    windowPercent: typeof adaptive.windowPercent === 'number' ? adaptive.windowPercent : 100,
    k: typeof adaptive.k === 'number' ? adaptive.k : 0.34,
    red: filter?.r ?? 255,
    green: filter?.g ?? 255,
    blue: filter?.b ?? 255,
    threshold: filter?.threshold ?? 42,
    before: trigger.secondsBefore,
    after: trigger.secondsAfter,
    parserType: parser.type === 'stat-tracker' ? 'stat-tracker' : 'regex',
    clipWhen: parser.clipCondition?.when ?? 'never',
    clipValue: parser.clipCondition?.value ?? 0,
    pattern: String(parser.regex ?? ''),
    recognizer: recognizerOf(trigger),
    modelDir: trigger.ai instanceof TensorflowAI ? String(trigger.ai.modelDir ?? '') : '',
    ...loadHints(trigger),
    matchesRequired: trigger.matchesRequired ?? 1,
    ignoreLoneJumps: trust.ignoreLoneJumps,
    jumpAmount: trust.jumpAmount,
    ignorePartialReadings: trust.ignorePartialReadings,
    minConfidencePercent: Math.round(trust.minConfidence * 100),
    streak: trigger.streak !== null,
    streakCount: trigger.streak?.count ?? DEFAULT_STREAK.count,
    streakWithin: trigger.streak?.within ?? DEFAULT_STREAK.within,
    weight: trigger.weight,
  };
}

function recognizerOf(trigger: Trigger): RecognizerKind {
  if (trigger.ai instanceof OcrAI) return 'ocr';
  if (trigger.ai instanceof TensorflowAI) return 'tensorflow';
  return 'other';
}

function filterKindOf(filter: Filter | undefined): FilterKind {
  if (!filter) return 'none';
  return filter.type === 'adaptive-threshold' ? 'adaptive-threshold' : 'threshold';
}

/** Whether this build knows the adaptive filter kind (its model may be missing from older builds). */
export function adaptiveFilterKnown(): boolean {
  return filterFromJson({ type: 'adaptive-threshold' }).tag === 'adaptive-threshold';
}

/** The first filter the fields describe, reusing `current` when it is of that kind; null for none. */
function firstFilter(current: Filter | undefined, f: EditorFields): Filter | null {
  if (f.filterKind === 'none') return null;
  const title = current?.title ?? '';
  if (f.filterKind === 'adaptive-threshold') {
    const fields = { text: f.adaptiveText as AdaptiveText, method: f.adaptiveMethod as AdaptiveMethod, windowPercent: f.windowPercent, k: f.k };
    const base = current && current.type === 'adaptive-threshold' ? current.toJson() : { type: 'adaptive-threshold', title };
    return filterFromJson({ ...base, ...fields });
  }
  const threshold = current instanceof ThresholdFilter ? current : Object.assign(new ThresholdFilter(), { title });
  threshold.r = f.red;
  threshold.g = f.green;
  threshold.b = f.blue;
  threshold.threshold = f.threshold;
  return threshold;
}

/** Writes the recognizer choice: a new kind gets a fresh recognizer; the classifier's folder and the OCR hints follow the fields. */
function applyRecognizer(trigger: Trigger, f: EditorFields): void {
  const held = recognizerOf(trigger);
  if (f.recognizer === 'ocr' && held !== 'ocr') trigger.ai = new OcrAI();
  if (f.recognizer === 'tensorflow') {
    const ai = trigger.ai instanceof TensorflowAI ? trigger.ai : new TensorflowAI();
    ai.modelDir = f.modelDir;
    trigger.ai = ai;
  }
}

/** Writes the stat-tracker trust fields; values equal to the defaults leave the keys out. */
function applyTrust(trigger: Trigger, f: EditorFields): void {
  const matches = Math.max(1, Math.round(f.matchesRequired));
  if (Number.isFinite(matches)) trigger.matchesRequired = matches === 1 && trigger.matchesRequired === undefined ? undefined : matches;
  const percent = Number.isFinite(f.minConfidencePercent) ? Math.min(100, Math.max(0, f.minConfidencePercent)) : 0;
  trigger.statTrust = {
    ignoreLoneJumps: f.ignoreLoneJumps,
    jumpAmount: Number.isFinite(f.jumpAmount) && f.jumpAmount >= 0 ? f.jumpAmount : 0,
    ignorePartialReadings: f.ignorePartialReadings,
    minConfidence: percent / 100,
  };
}

/** The hint fields of an OCR trigger as it holds them (an unknown layout shows as auto). */
function loadHints(trigger: Trigger): Pick<EditorFields, 'readsText' | 'characters' | 'layout'> {
  const readsText = trigger.ai instanceof OcrAI;
  const hints = readsText ? (trigger.ai as OcrAI).hints : undefined;
  return { readsText, characters: hints?.characters ?? '', layout: hints?.layout ?? 'auto' };
}

/** Writes the hint fields that differ from what the trigger holds; an empty
 *  character set or the auto layout removes the key, so a configuration
 *  without hints stays without them. */
function applyHints(trigger: Trigger, f: EditorFields): void {
  const ai = trigger.ai;
  if (!(ai instanceof OcrAI)) return;
  const held = loadHints(trigger);
  if (f.characters !== held.characters) ai.characters = f.characters === '' ? undefined : f.characters;
  if (f.layout !== held.layout && TEXT_LAYOUTS.includes(f.layout)) ai.layout = f.layout === 'auto' ? undefined : f.layout;
}

/** Writes the streak condition and the weight when they differ from what the
 *  trigger holds (a trigger without them stays without them). A streak count
 *  below 2 or a window of no length is not written. */
function applyClipCondition(trigger: Trigger, f: EditorFields): void {
  const held = trigger.streak;
  if (!f.streak) {
    if (held) trigger.streak = null;
  } else if (Number.isInteger(f.streakCount) && f.streakCount >= 2 && f.streakWithin > 0 && (held?.count !== f.streakCount || held.within !== f.streakWithin)) {
    trigger.streak = { count: f.streakCount, within: f.streakWithin };
  }
  if (f.weight !== trigger.weight && Number.isFinite(f.weight) && f.weight >= 0) trigger.weight = f.weight;
}

/** Writes the fields into the trigger (the caller publishes and saves). */
export function applyFields(trigger: Trigger, f: EditorFields): void {
  trigger.enabled = f.enabled;
  trigger.debug = f.debug;
  trigger.title = f.title;
  trigger.id = f.id;
  trigger.secondsBefore = f.before;
  trigger.secondsAfter = f.after;
  Object.assign(trigger.cropFunction, {
    y: f.y,
    yUnit: '%',
    yAnchor: 'top',
    x: f.x,
    xUnit: '%',
    xAnchor: 'left',
    width: f.width,
    widthUnit: '%',
    height: f.height,
    heightUnit: '%',
  });
  const held = filterKindOf(trigger.filters[0]);
  // A trigger without filters gets none unless a kind was chosen for it.
  if (held !== 'none' || f.filterKind !== 'none') {
    const first = firstFilter(trigger.filters[0], f);
    if (first === null) trigger.filters.splice(0, 1);
    else if (trigger.filters.length === 0) trigger.filters.push(first);
    else trigger.filters[0] = first;
  }
  applyRecognizer(trigger, f);
  applyHints(trigger, f);
  applyClipCondition(trigger, f);
  if (trigger.ai.type === 'tensorflow') return;
  if (f.parserType === 'regex') {
    const parser = trigger.parser instanceof RegexParser && trigger.parser.type === 'regex' ? trigger.parser : new RegexParser();
    parser.regex = f.pattern;
    trigger.parser = parser;
  } else {
    const parser = trigger.parser instanceof StatTrackerParser ? trigger.parser : new StatTrackerParser();
    parser.regex = f.pattern;
    parser.clipCondition = { when: f.clipWhen, value: f.clipValue };
    trigger.parser = parser;
    applyTrust(trigger, f);
  }
}

