// Turns the selected configuration and one input into the job request that
// `start_job` takes. Percentages drive the backend's crop (a pixel crop is sent
// as the percentages that give back exactly its pixels); the pixel fields are
// informational (0 while the input's size is unknown).
import { log } from '../support/log';
import type { Input } from './inputs/input';
import { computeCropRect, type CropArea } from './cropArea';
import { regionPercent } from './processingRegion';
import { AdaptiveThresholdFilter, OcrAI, Parser, RegexParser, TensorflowAI, ThresholdFilter, ImageAverageAI, type Glyph } from './kinds';
import type { Trigger } from './trigger';

export interface CropFunction {
  x: number;
  y: number;
  width: number;
  height: number;
  xPercent: number;
  yPercent: number;
  widthPercent: number;
  heightPercent: number;
}

/** The colour threshold (no `_type`, as the backend has always read it) or the
 *  adaptive threshold. */
export type FilterFunction =
  | { r: number; g: number; b: number; threshold: number }
  | { _type: 'adaptive'; text: 'lighter' | 'darker'; method: 'sauvola' | 'otsu'; windowPercent: number; k: number };

export interface ParseFunction {
  _type: string;
  regex: string;
}

export interface ChildTriggerConfig {
  id: string;
  title: string;
  parser: ParseFunction;
  matchesRequired: number;
}

/** Recognition hints of a text trigger; absent: the engine's defaults. */
export interface OcrHints {
  characters: string;
  layout: string;
  /** Taught glyphs of a pixel font: when present, processing matches them instead of running OCR. */
  glyphs?: Glyph[];
}

export interface TriggerConfig {
  id: string;
  ai: string;
  modelDir: string;
  matchesRequired: number;
  cropFunction: CropFunction;
  filters: FilterFunction[];
  parser: ParseFunction;
  children: ChildTriggerConfig[];
  debug: boolean;
  ocr?: OcrHints;
}

export interface JobConfig {
  inputVideo: string;
  outputFolder: string;
  videoWidth: number;
  videoHeight: number;
  samplesPerSecond: number;
  triggers: TriggerConfig[];
  saveScreenshots: boolean;
  /** Let the decoder skip pictures no sample needs (the backend's default when absent). */
  fastDecode: boolean;
}

/** Pixel fields are unsigned in the request: a rectangle reaching past the
 *  frame's left or top edge is sent from 0. */
function pixel(value: number): number {
  return Math.max(0, Math.trunc(value));
}

function buildCropFunction(area: CropArea, input: Input): CropFunction {
  const meta = input.metadata;
  if (meta && meta.videoWidth > 0 && meta.videoHeight > 0) {
    const rect = computeCropRect(area, meta.videoWidth, meta.videoHeight);
    const region = regionPercent(area, meta.videoWidth, meta.videoHeight);
    return {
      x: pixel(rect.x),
      y: pixel(rect.y),
      width: pixel(rect.width),
      height: pixel(rect.height),
      xPercent: region.left,
      yPercent: region.top,
      widthPercent: region.width,
      heightPercent: region.height,
    };
  }
  const percent = (field: 'x' | 'y' | 'width' | 'height', fromUnit: number | null) => {
    if (fromUnit !== null) return fromUnit;
    // 0 px is the same fraction of any frame: the edge it is anchored to.
    if (area[field] === 0) return (field === 'x' && area.xAnchor === 'right') || (field === 'y' && area.yAnchor === 'bottom') ? 100 : 0;
    throw new Error(`Cannot convert ${field} to percent`);
  };
  return {
    x: 0,
    y: 0,
    width: 0,
    height: 0,
    xPercent: percent('x', area.xUnit === '%' ? (area.xAnchor === 'right' ? 100 - area.x : area.x) : null),
    yPercent: percent('y', area.yUnit === '%' ? (area.yAnchor === 'bottom' ? 100 - area.y : area.y) : null),
    widthPercent: percent('width', area.widthUnit === '%' ? area.width : null),
    heightPercent: percent('height', area.heightUnit === '%' ? area.height : null),
  };
}

/** `_type` is the parser's tag ("none" without a parser); the pattern gets the
 *  backend's case-insensitive, multi-line, dot-all prefix. */
export function buildParseFunction(parser: Parser | undefined): ParseFunction {
  if (!parser) return { _type: 'none', regex: '' };
  return { _type: parser.tag, regex: parser instanceof RegexParser ? '(?ims)' + String(parser.regex ?? '') : '' };
}

/** A text trigger sends its first filter when the backend has it (the colour or
 *  the adaptive threshold); otherwise it is sent without filters (the plain crop
 *  is read). */
function buildFilters(trigger: Trigger): FilterFunction[] {
  if (trigger.ai instanceof TensorflowAI) return [];
  const first = trigger.filters[0];
  if (first instanceof ThresholdFilter) return [{ r: first.r, g: first.g, b: first.b, threshold: first.threshold }];
  if (first instanceof AdaptiveThresholdFilter) {
    const { text, method, windowPercent, k } = first;
    return [{ _type: 'adaptive', text, method, windowPercent, k }];
  }
  return [];
}

/** Recognizers the backend runs; others are left out of the request. */
function backendAi(trigger: Trigger): string | null {
  if (trigger.ai instanceof OcrAI) return 'tesseract';
  if (trigger.ai instanceof TensorflowAI) return 'tensorflow';
  if (trigger.ai instanceof ImageAverageAI) return null;
  return null;
}

/**
 * The job request for `input`: enabled triggers in list order, each linked
 * trigger as a child of the trigger it links to. Throws "Cannot convert <field>
 * to percent" for a pixel length on an input whose size is unknown.
 */
export function buildJobRequest(
  input: Input,
  triggers: readonly Trigger[],
  outputFolder: string,
  samplesPerSecond: number,
  saveScreenshots: boolean,
  fastDecode = true,
): JobConfig {
  const entries: TriggerConfig[] = [];
  for (const trigger of triggers) {
    if (!trigger.enabled || trigger.linkedTo !== undefined) continue;
    const ai = backendAi(trigger);
    if (ai === null) {
      log.warn(`[triggers] Trigger id=${trigger.id} uses the recognizer "${trigger.ai.tag}", which processing cannot run; leaving it out`);
      continue;
    }
    const hints = trigger.ai instanceof OcrAI ? trigger.ai.hints : undefined;
    const glyphs = trigger.ai instanceof OcrAI ? trigger.ai.taughtGlyphs : [];
    entries.push({
      id: trigger.id,
      ai,
      modelDir: trigger.ai instanceof TensorflowAI ? String(trigger.ai.modelDir ?? '') : '',
      matchesRequired: trigger.matchesRequired ?? 1,
      cropFunction: buildCropFunction(trigger.cropFunction, input),
      filters: buildFilters(trigger),
      parser: buildParseFunction(trigger.parser),
      children: [],
      debug: trigger.debug,
      ...(hints || glyphs.length > 0
        ? { ocr: { characters: hints?.characters ?? '', layout: hints?.layout ?? 'auto', ...(glyphs.length > 0 ? { glyphs } : {}) } }
        : {}),
    });
  }
  for (const trigger of triggers) {
    if (!trigger.enabled || trigger.linkedTo === undefined) continue;
    const parent = entries.find((entry) => entry.id === trigger.linkedTo);
    if (!parent) {
      log.warn(`[triggers] Trigger id=${trigger.id} is linked to unknown trigger id=${trigger.linkedTo}`);
      continue;
    }
    parent.children.push({
      id: trigger.id,
      title: trigger.title,
      parser: buildParseFunction(trigger.parser),
      matchesRequired: trigger.matchesRequired ?? 1,
    });
  }
  return {
    inputVideo: input.path,
    outputFolder,
    videoWidth: input.metadata?.videoWidth ?? 0,
    videoHeight: input.metadata?.videoHeight ?? 0,
    samplesPerSecond,
    triggers: entries,
    saveScreenshots,
    fastDecode,
  };
}
