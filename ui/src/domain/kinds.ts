// The polymorphic parts of a trigger: filters, recognizers (`ai`) and parsers.
// Each object is chosen by its JSON `type` tag. Reading sets the kind's
// defaults, then copies every key of the JSON (`type` included, so an unknown
// tag stays in memory); keys the kind does not know are kept in `extra` in the
// order read. Writing puts `type` = the kind's tag first, then the kind's
// fields in their fixed order, then `extra`.
import { log } from '../support/log';
import { setOwn, type JsonObject, isJsonObject } from './json';
import { type RgbaImage } from './image';
import { adaptiveThresholdPixels, grayscalePixels, otsuPixels, thresholdPixels } from './pixelFilters';
import { compilePattern } from './patterns';

abstract class Tagged {
  /** The tag as read (or as made); the written tag is always `tag`. */
  type: string;
  /** Keys of the JSON object this kind does not know, in the order read. */
  extra: JsonObject = {};

  constructor(type: string) {
    this.type = type;
  }

  /** The tag of this object's kind. */
  abstract get tag(): string;
  /** The kind's own keys, in written order, after `type`. */
  protected abstract get fieldKeys(): readonly string[];

  read(json: JsonObject): this {
    const fields = this.fieldKeys;
    const self = this as unknown as JsonObject;
    for (const [key, value] of Object.entries(json)) {
      if (key === 'type') this.type = value as string;
      else if (fields.includes(key)) self[key] = value;
      else setOwn(this.extra, key, value);
    }
    return this;
  }

  /** The written form; the in-memory `type` takes the kind's tag. */
  toJson(): JsonObject {
    this.type = this.tag;
    const out: JsonObject = { type: this.tag };
    const self = this as unknown as JsonObject;
    for (const key of this.fieldKeys) if (self[key] !== undefined) out[key] = self[key];
    for (const [key, value] of Object.entries(this.extra)) if (!Object.hasOwn(out, key)) setOwn(out, key, value);
    return out;
  }
}

// ---- filters -------------------------------------------------------------

export class Filter extends Tagged {
  title = '';
  constructor(type = 'filter') {
    super(type);
  }
  get tag(): string {
    return 'filter';
  }
  protected get fieldKeys(): readonly string[] {
    return ['title'];
  }
  /** Transforms RGBA `pixels` in place. */
  filter(_pixels: Uint8ClampedArray, _width: number, _height: number): void {
    throw new Error('Filter function not implemented');
  }
  /** Runs the transform on `source`'s pixels and writes them into `target`
   *  (resized to the source's size); `target` defaults to `source`. */
  apply(source: RgbaImage, target: RgbaImage = source): void {
    const pixels = target === source ? source.data : new Uint8ClampedArray(source.data);
    this.filter(pixels, source.width, source.height);
    target.width = source.width;
    target.height = source.height;
    target.data = pixels;
  }
}

export class ThresholdFilter extends Filter {
  r = 0;
  g = 0;
  b = 0;
  threshold = 0;
  constructor() {
    super('threshold');
  }
  override get tag(): string {
    return 'threshold';
  }
  protected override get fieldKeys(): readonly string[] {
    return ['title', 'r', 'g', 'b', 'threshold'];
  }
  override filter(pixels: Uint8ClampedArray): void {
    thresholdPixels(pixels, this.r, this.g, this.b, this.threshold);
  }
}

abstract class CoefFilter extends Filter {
  rCoef = 0.33;
  gCoef = 0.33;
  bCoef = 0.33;
  protected override get fieldKeys(): readonly string[] {
    return ['title', 'rCoef', 'gCoef', 'bCoef'];
  }
}

export class OtsuFilter extends CoefFilter {
  constructor() {
    super('otsu');
  }
  override get tag(): string {
    return 'otsu';
  }
  override filter(pixels: Uint8ClampedArray): void {
    otsuPixels(pixels, this.rCoef, this.gCoef, this.bCoef);
  }
}

export class GrayscaleFilter extends CoefFilter {
  constructor() {
    super('grayscale');
  }
  override get tag(): string {
    return 'grayscale';
  }
  override filter(pixels: Uint8ClampedArray): void {
    grayscalePixels(pixels, this.rCoef, this.gCoef, this.bCoef);
  }
}

/** Local adaptive threshold (the backend's Leptonica Sauvola or Otsu per tile):
 *  text lighter or darker than what lies right around it becomes black, the
 *  rest white, for semi-transparent text over a moving background. */
export class AdaptiveThresholdFilter extends Filter {
  text: 'lighter' | 'darker' = 'lighter';
  method: 'sauvola' | 'otsu' = 'sauvola';
  /** Side of the neighbourhood in percent of the region's height. */
  windowPercent = 100;
  /** Sauvola's factor, 0..1; ignored by "otsu". */
  k = 0.34;
  constructor() {
    super('adaptive-threshold');
  }
  override get tag(): string {
    return 'adaptive-threshold';
  }
  protected override get fieldKeys(): readonly string[] {
    return ['title', 'text', 'method', 'windowPercent', 'k'];
  }
  override filter(pixels: Uint8ClampedArray, width: number, height: number): void {
    adaptiveThresholdPixels(pixels, width, height, this.text, this.windowPercent, this.k);
  }
}

export class NoneFilter extends Filter {
  constructor() {
    super('none');
  }
  override get tag(): string {
    return 'none';
  }
  override filter(): void {}
}

const FILTERS: Record<string, () => Filter> = {
  threshold: () => new ThresholdFilter(),
  otsu: () => new OtsuFilter(),
  grayscale: () => new GrayscaleFilter(),
  'adaptive-threshold': () => new AdaptiveThresholdFilter(),
  none: () => new NoneFilter(),
};

export function filterFromJson(json: unknown): Filter {
  const object = isJsonObject(json) ? json : {};
  const tag = String(object.type);
  return (Object.hasOwn(FILTERS, tag) ? FILTERS[tag]!() : new Filter()).read(object);
}

// ---- recognizers ---------------------------------------------------------

/** Reads text from an RGBA image; the preview's OCR workers provide one. */
export interface OcrService {
  /** `hints` (optional) apply to this recognition only. */
  recognize(image: RgbaImage, hints?: RecognitionHints): Promise<string>;
}

export class AI extends Tagged {
  constructor(type = 'ai') {
    super(type);
  }
  get tag(): string {
    return 'ai';
  }
  protected get fieldKeys(): readonly string[] {
    return [];
  }
  /** The recognised text; `triggerId` names the trigger in errors and debug lines. */
  recognize(_image: RgbaImage, _ocr: OcrService | undefined, _triggerId: string, _debug: boolean): Promise<string> {
    return Promise.reject(new Error('AI.recognize() function not implemented'));
  }
}

/** How the text in a region is laid out, for the OCR engine: "auto" leaves it
 *  to the engine (as without hints). */
export const TEXT_LAYOUTS = ['auto', 'line', 'word', 'block'] as const;
export type TextLayout = (typeof TEXT_LAYOUTS)[number];

/** What the OCR engine is told about a region's text. */
export interface RecognitionHints {
  /** The only characters the engine may return; empty: any. */
  characters: string;
  layout: TextLayout;
}

/** A glyph of a pixel font taught from the video: one character and its ink,
 *  rows of "#" (ink) and "." from top to bottom, all of one length. */
export interface Glyph {
  char: string;
  rows: string[];
}

/** Whether `value` is a glyph processing can match (one character, equal rows of "#" and "."). */
export function isGlyph(value: unknown): value is Glyph {
  if (!isJsonObject(value)) return false;
  const { char, rows } = value as { char?: unknown; rows?: unknown };
  if (typeof char !== 'string' || [...char].length !== 1 || !Array.isArray(rows) || rows.length === 0) return false;
  const width = typeof rows[0] === 'string' ? rows[0].length : 0;
  return width > 0 && rows.every((row) => typeof row === 'string' && row.length === width && /^[#.]+$/.test(row));
}

/** Templates kept per character: a new one beyond this replaces the oldest. */
export const GLYPHS_PER_CHARACTER = 4;

/** `known` with `taught` added: an identical template is not kept twice, and each
 *  character keeps its newest GLYPHS_PER_CHARACTER templates. */
export function mergeGlyphs(known: readonly Glyph[], taught: readonly Glyph[]): Glyph[] {
  const same = (a: Glyph, b: Glyph) => a.char === b.char && a.rows.join('\n') === b.rows.join('\n');
  let out = [...known];
  for (const glyph of taught) {
    out = out.filter((g) => !same(g, glyph));
    out.push({ char: glyph.char, rows: [...glyph.rows] });
    const ofChar = out.filter((g) => g.char === glyph.char);
    if (ofChar.length > GLYPHS_PER_CHARACTER) out.splice(out.indexOf(ofChar[0]!), 1);
  }
  return out;
}

export class OcrAI extends AI {
  /** Allowed characters; absent (or empty) means any. Written only when set. */
  declare characters?: string;
  /** Text layout; absent means "auto". Written only when set. */
  declare layout?: TextLayout | string;
  /** Glyphs taught for a pixel font; when there are any, processing matches them instead of running OCR. Written only when set. */
  declare glyphs?: Glyph[];
  constructor() {
    super('ocr');
  }
  override get tag(): string {
    return 'ocr';
  }
  protected override get fieldKeys(): readonly string[] {
    return ['characters', 'layout', 'glyphs'];
  }
  /** The glyphs that can be matched (malformed entries are left out). */
  get taughtGlyphs(): Glyph[] {
    return Array.isArray(this.glyphs) ? this.glyphs.filter(isGlyph) : [];
  }
  /** The hints to apply, or undefined when neither is set (the engine's defaults).
   *  An unknown layout counts as "auto". */
  get hints(): RecognitionHints | undefined {
    if (this.characters === undefined && this.layout === undefined) return undefined;
    const layout = TEXT_LAYOUTS.find((l) => l === this.layout) ?? 'auto';
    return { characters: String(this.characters ?? ''), layout };
  }
  override async recognize(image: RgbaImage, ocr: OcrService | undefined, triggerId: string, debug: boolean): Promise<string> {
    if (!ocr) throw new Error(`[${triggerId}] trigger not fully initialized before calling OCR`);
    const text = await ocr.recognize(image, this.hints);
    if (debug) log.info(`[${triggerId}] OCR => "${text.trim()}"`);
    return text;
  }
}

export class TensorflowAI extends AI {
  modelDir = '';
  constructor() {
    super('tensorflow');
  }
  override get tag(): string {
    return 'tensorflow';
  }
  protected override get fieldKeys(): readonly string[] {
    return ['modelDir'];
  }
}

export interface ImageAverageClassifier {
  image: string;
  maxLoss: number;
}

export class ImageAverageAI extends AI {
  classifiers: ImageAverageClassifier[] = [];
  constructor() {
    super('image-average');
  }
  override get tag(): string {
    return 'image-average';
  }
  protected override get fieldKeys(): readonly string[] {
    return ['classifiers'];
  }
}

const AIS: Record<string, () => AI> = {
  ocr: () => new OcrAI(),
  tensorflow: () => new TensorflowAI(),
  'image-average': () => new ImageAverageAI(),
};

export function aiFromJson(json: unknown): AI {
  const object = isJsonObject(json) ? json : {};
  const tag = String(object.type);
  return (Object.hasOwn(AIS, tag) ? AIS[tag]!() : new AI()).read(object);
}

// ---- parsers -------------------------------------------------------------

export type ClipWhen =
  | 'never'
  | 'always'
  | 'stat-equals'
  | 'stat-increases-by'
  | 'stat-increases-by-exactly'
  | 'stat-decreases-by'
  | 'stat-decreases-by-exactly';

export interface ClipCondition {
  when: ClipWhen | string;
  value: number;
}

export class Parser extends Tagged {
  /** A base parser made by the interface itself reports "parse" until it is written and read again. */
  constructor(type = 'parse') {
    super(type);
  }
  get tag(): string {
    return 'parser';
  }
  protected get fieldKeys(): readonly string[] {
    return [];
  }
  /** Whether `text` counts as a detection; the base kind accepts any text. */
  parse(_text: string): boolean {
    return true;
  }
}

export class RegexParser extends Parser {
  /** ECMAScript pattern; the default matches anything. */
  regex = '';
  constructor(type = 'regex') {
    super(type);
  }
  override get tag(): string {
    return 'regex';
  }
  protected override get fieldKeys(): readonly string[] {
    return ['regex'];
  }
  /** Case-insensitive search for the pattern anywhere in `text`. */
  override parse(text: string): boolean {
    return compilePattern(String(this.regex ?? ''), true).test(text);
  }
}

export class StatTrackerParser extends RegexParser {
  declare clipCondition?: ClipCondition;
  declare chartOptions?: JsonObject;
  constructor() {
    super('stat-tracker');
  }
  override get tag(): string {
    return 'stat-tracker';
  }
  protected override get fieldKeys(): readonly string[] {
    return ['regex', 'clipCondition', 'chartOptions'];
  }
  /** The text of the first case-sensitive match of the pattern, or null. */
  matchStat(text: string): string | null {
    return compilePattern(String(this.regex ?? ''), false).firstMatch(text);
  }
  /** Whether a change from `previous` to `current` (both confirmed readings) makes a clip. */
  shouldClip(previous: number | undefined, current: number): boolean {
    const condition = this.clipCondition;
    if (!condition || previous === undefined || previous === 0 || Number.isNaN(previous) || previous === current) {
      return false;
    }
    const value = condition.value;
    switch (condition.when) {
      case 'always':
        return true;
      case 'stat-equals':
        return current === value;
      case 'stat-increases-by':
        return current - previous >= value;
      case 'stat-increases-by-exactly':
        return current - previous === value;
      case 'stat-decreases-by':
        return previous - current >= value;
      case 'stat-decreases-by-exactly':
        return previous - current === value;
      default:
        return false;
    }
  }
}

const PARSERS: Record<string, () => Parser> = {
  regex: () => new RegexParser(),
  'stat-tracker': () => new StatTrackerParser(),
};

export function parserFromJson(json: unknown): Parser {
  const object = isJsonObject(json) ? json : {};
  const tag = String(object.type);
  return (Object.hasOwn(PARSERS, tag) ? PARSERS[tag]!() : new Parser('parser')).read(object);
}
