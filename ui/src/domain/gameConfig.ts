// A configuration: a named list of triggers, one JSON object per file. Keys
// other than these stay on the object and are written back unchanged.
import type { Trigger } from './trigger';
import type { JsonObject } from './json';

export interface GameConfig {
  id: string;
  title: string;
  triggers: Trigger[];
  /** Only read by the merge of shipped defaults. */
  version?: number;
  [key: string]: unknown;
}

export const CUSTOM_CONFIG_ID = 'custom-config';
export const CUSTOM_CONFIG_TITLE = 'Custom game config';

/** Built-in configuration ids: the user's own set and the debugging sets. */
export const BUILT_IN_CONFIGS: readonly { id: string; title: string }[] = [
  { id: CUSTOM_CONFIG_ID, title: CUSTOM_CONFIG_TITLE },
  { id: 'debug-image-average', title: 'Debug Image Average' },
  { id: 'debug-thresholds-by-10', title: 'Debug Thresholds by 10' },
  { id: 'debug-thresholds-duplicate', title: 'Debug Thresholds Duplicate' },
];

/** File stems that are never loaded or merged from the configuration folders. */
export const SKIPPED_CONFIG_IDS: ReadonlySet<string> = new Set([
  'custom-trigger',
  'debug-image-average',
  'debug-thresholds-by-10',
  'debug-thresholds-duplicate',
]);

/** The template behind "New Trigger": white text containing "TEXT" in a 10 % box
 *  whose top-left corner is the centre of the frame. */
export function templateTriggerJson(): JsonObject {
  return {
    id: 'custom-trigger',
    title: 'New Trigger',
    enabled: true,
    debug: false,
    cropFunction: {
      x: 50,
      xUnit: '%',
      xAnchor: 'left',
      y: 50,
      yUnit: '%',
      yAnchor: 'top',
      width: 10,
      widthUnit: '%',
      height: 10,
      heightUnit: '%',
    },
    filters: [{ type: 'threshold', r: 255, g: 255, b: 255, threshold: 42 }],
    ai: { type: 'ocr' },
    parser: { type: 'regex', regex: 'TEXT' },
  };
}

/** The template behind a new stat tracker: a number in the same box, read as
 *  digits on one line, clipping when it goes up. */
export function statTrackerTemplateJson(): JsonObject {
  return {
    ...templateTriggerJson(),
    id: 'custom-stat',
    title: 'New Stat Tracker',
    ai: { type: 'ocr', characters: '0123456789', layout: 'line' },
    parser: { type: 'stat-tracker', regex: '\\d+', clipCondition: { when: 'stat-increases-by', value: 1 } },
  };
}

/** The user's own configuration as first shipped: the template trigger alone. */
export function customConfigJson(): JsonObject {
  return { id: CUSTOM_CONFIG_ID, title: CUSTOM_CONFIG_TITLE, triggers: [templateTriggerJson()] };
}
