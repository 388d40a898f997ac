// Loading the editor's fields from a trigger (crop as top-left percentages of
// the current frame size) and writing them back on every change.
import { computeCropRect, OcrAI, RegexParser, StatTrackerParser, TEXT_LAYOUTS, ThresholdFilter, type Trigger } from '../../domain';
import type { EditorFields } from './fields';

export function loadFields(trigger: Trigger, W: number, H: number): EditorFields {
  const r = computeCropRect(trigger.cropFunction, W, H);
  const filter = trigger.filters[0] as unknown as { r?: number; g?: number; b?: number; threshold?: number } | undefined;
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
    ...loadHints(trigger),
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
  if (trigger.filters.length > 0) {
    const first = trigger.filters[0];
    const threshold = first instanceof ThresholdFilter ? first : Object.assign(new ThresholdFilter(), { title: first.title });
    threshold.r = f.red;
    threshold.g = f.green;
    threshold.b = f.blue;
    threshold.threshold = f.threshold;
    trigger.filters[0] = threshold;
  }
  applyHints(trigger, f);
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
  }
}

