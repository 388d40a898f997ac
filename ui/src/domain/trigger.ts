// A trigger: which region of the frame to watch, how to clean it, what reads
// it, how to judge the reading, and how much video to keep around a detection.
// Persisted keys are plain fields; `extra` keeps the further keys (`linkedTo`,
// `matchesRequired`, `weight`, `streak`, the stat-trust keys and unknown keys) in the order read. The crop and filtered
// images, the last recognised text and the OCR service are runtime state that
// is never written.
import { cropAreaFromJson, cropAreaToJson, defaultCropArea, type CropArea } from './cropArea';
import { emptyImage, makeImage, type RgbaImage } from './image';
import { setOwn, isJsonObject, type JsonObject } from './json';
import { AI, Filter, Parser, aiFromJson, filterFromJson, parserFromJson, type OcrService } from './kinds';
import { processingBounds, regionPercent } from './processingRegion';
import { ensureMinSize, MIN_TEXT_SIDE } from './enlarge';
import { readStreakCondition, type StreakCondition } from './clips/streak';

/** The last text a trigger recognised, and whether its parser accepted it
 *  (the preview draws it green or red). */
export interface RecognizedText {
  text: string;
  matched: boolean;
  /** The engine's confidence, 0..1, where the backend read the text; null or absent otherwise. */
  confidence?: number | null;
}

const STANDARD_KEYS = new Set([
  'title',
  'id',
  'debug',
  'enabled',
  'runForever',
  'secondsBefore',
  'secondsAfter',
  'cropFunction',
  'filters',
  'ai',
  'parser',
]);

export class Trigger {
  title = '';
  id = '';
  debug = false;
  enabled = true;
  runForever = false;
  secondsBefore = 2.5;
  secondsAfter = 2.5;
  cropFunction: CropArea = defaultCropArea();
  filters: Filter[] = [];
  ai: AI = new AI();
  parser: Parser = new Parser();
  /** Further keys in the order read: `linkedTo`, `matchesRequired`, unknown keys. */
  extra: JsonObject = {};

  #cropImage: RgbaImage = emptyImage();
  #filteredImage: RgbaImage = emptyImage();
  #recognized: RecognizedText = { text: '', matched: false };
  #ocr: OcrService | undefined;

  constructor(ocr?: OcrService) {
    this.#ocr = ocr;
  }

  /** Id of the trigger whose crop and filters this one shares, running as its child. */
  get linkedTo(): string | undefined {
    return this.extra.linkedTo as string | undefined;
  }
  set linkedTo(value: string | undefined) {
    if (value === undefined) delete this.extra.linkedTo;
    else setOwn(this.extra, 'linkedTo', value);
  }

  /** Consecutive equal readings that confirm a stat value; absent counts as 1. */
  get matchesRequired(): number | undefined {
    return this.extra.matchesRequired as number | undefined;
  }
  set matchesRequired(value: number | undefined) {
    if (value === undefined) delete this.extra.matchesRequired;
    else setOwn(this.extra, 'matchesRequired', value);
  }

  /** How far a stat reading is trusted (see `StatTrustRules`); absent keys take the defaults. */
  get statTrust(): StatTrustRules {
    return statTrustRules(this.extra);
  }
  /** Writes the rules; a rule equal to its default removes its key, so a configuration without them stays without them. */
  set statTrust(rules: StatTrustRules) {
    const keys: Array<[keyof StatTrustRules, unknown]> = [
      ['ignoreLoneJumps', rules.ignoreLoneJumps],
      ['ignorePartialReadings', rules.ignorePartialReadings],
      ['jumpAmount', rules.jumpAmount],
      ['minConfidence', rules.minConfidence],
    ];
    for (const [key, value] of keys) {
      if (value === DEFAULT_STAT_TRUST[key]) delete this.extra[key];
      else setOwn(this.extra, key, value as number | boolean);
    }
  }

  /** What each detection adds to a clip's score (`weight`, optional): absent,
   *  negative or unreadable counts as 1. */
  get weight(): number {
    const value = this.extra.weight;
    return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 1;
  }
  set weight(value: number | undefined) {
    if (value === undefined) delete this.extra.weight;
    else setOwn(this.extra, 'weight', value);
  }

  /** The streak condition (`streak`: {`count`, `within`}, optional): clips only
   *  where at least `count` detections fall within `within` seconds. Null when
   *  absent or unreadable (the trigger then clips every detection). */
  get streak(): StreakCondition | null {
    return readStreakCondition(this.extra.streak);
  }
  set streak(value: StreakCondition | null) {
    if (value === null) delete this.extra.streak;
    else setOwn(this.extra, 'streak', { count: value.count, within: value.within });
  }

  get cropImage(): RgbaImage {
    return this.#cropImage;
  }
  get filteredImage(): RgbaImage {
    return this.#filteredImage;
  }
  get recognizedText(): RecognizedText {
    return this.#recognized;
  }
  get ocr(): OcrService | undefined {
    return this.#ocr;
  }
  set ocr(service: OcrService | undefined) {
    this.#ocr = service;
  }

  /** Copies the pixels processing reads for this trigger's region of `frame`
   *  into the crop image, at scale 1 (see processingRegion.ts). */
  crop(frame: RgbaImage): void {
    const { x1, y1, x2, y2 } = processingBounds(regionPercent(this.cropFunction, frame.width, frame.height), frame.width, frame.height);
    const width = x2 - x1;
    const out = makeImage(width, y2 - y1);
    for (let row = y1; row < y2; row++) {
      const from = (row * frame.width + x1) * 4;
      out.data.set(frame.data.subarray(from, from + width * 4), (row - y1) * width * 4);
    }
    this.#cropImage = out;
  }

  /** Runs the filter chain from the crop image into the filtered image: the
   *  first filter reads the crop image, later ones work in place. Without
   *  filters the filtered image is a copy of the crop image. A region read as
   *  text is first enlarged as processing enlarges it (see enlarge.ts). */
  filter(): void {
    const crop = this.#cropImage;
    const source = this.readsText ? ensureMinSize(crop, MIN_TEXT_SIDE) : crop;
    const target: RgbaImage = { width: source.width, height: source.height, data: new Uint8ClampedArray(source.data) };
    for (const filter of this.filters) filter.apply(target, target);
    this.#filteredImage = target;
  }

  /** Whether the recognizer reads text (the OCR kind, or a legacy "tesseract" tag). */
  get readsText(): boolean {
    return this.ai.tag === 'ocr' || this.ai.type === 'tesseract';
  }

  /** Takes what processing's own code made of this trigger's region (the
   *  backend's preview): the prepared image as the filtered image, and its text,
   *  judged by the parser, with the engine's confidence. */
  showReading(image: RgbaImage, text: string, confidence: number | null): void {
    this.#filteredImage = image;
    this.#recognized = { text, matched: this.parser.parse(text), confidence };
  }

  /** Recognises `image` (default: the filtered image), remembers the text and
   *  whether the parser accepted it, and returns the text. */
  async recognize(image: RgbaImage = this.#filteredImage): Promise<string> {
    const text = (await this.ai.recognize(image, this.#ocr, this.id, this.debug)) ?? '';
    this.#recognized = { text, matched: this.parser.parse(text) };
    return text;
  }
}

/**
 * Which stat readings count. `ignoreLoneJumps`: a reading that differs from
 * both neighbours (the last reading kept and the next one) by more than
 * `jumpAmount` and does not lie between them is a lone misread.
 * `ignorePartialReadings`: a reading whose digits are some of the kept value's,
 * in order (101 read as 11, 917 as 7: a sprite over part of the number), is
 * ignored unless the readings after it confirm it. `minConfidence` (0..1,
 * 0 = off): a reading the OCR engine rates lower is ignored.
 * Defaults: lone jumps of any size and partial readings are ignored (neither is
 * a moment of the game), confidence is not consulted.
 */
export interface StatTrustRules {
  ignoreLoneJumps: boolean;
  jumpAmount: number;
  ignorePartialReadings: boolean;
  minConfidence: number;
}

export const DEFAULT_STAT_TRUST: Readonly<StatTrustRules> = { ignoreLoneJumps: true, jumpAmount: 0, ignorePartialReadings: true, minConfidence: 0 };

/** The rules a trigger's keys say; a key of the wrong type or range counts as absent. */
export function statTrustRules(extra: JsonObject): StatTrustRules {
  const { ignoreLoneJumps, jumpAmount, ignorePartialReadings, minConfidence } = extra;
  return {
    ignoreLoneJumps: typeof ignoreLoneJumps === 'boolean' ? ignoreLoneJumps : DEFAULT_STAT_TRUST.ignoreLoneJumps,
    jumpAmount: typeof jumpAmount === 'number' && jumpAmount >= 0 ? jumpAmount : DEFAULT_STAT_TRUST.jumpAmount,
    ignorePartialReadings: typeof ignorePartialReadings === 'boolean' ? ignorePartialReadings : DEFAULT_STAT_TRUST.ignorePartialReadings,
    minConfidence: typeof minConfidence === 'number' && minConfidence >= 0 && minConfidence <= 1 ? minConfidence : DEFAULT_STAT_TRUST.minConfidence,
  };
}

/** Builds a trigger from its JSON form (defaults first, then every key). */
export function triggerFromJson(json: unknown, ocr?: OcrService): Trigger {
  const trigger = new Trigger(ocr);
  if (!isJsonObject(json)) return trigger;
  const self = trigger as unknown as JsonObject;
  for (const [key, value] of Object.entries(json)) {
    switch (key) {
      case 'cropFunction':
        trigger.cropFunction = cropAreaFromJson(value);
        break;
      case 'filters':
        trigger.filters = Array.isArray(value) ? value.map((f) => filterFromJson(f)) : [];
        break;
      case 'ai':
        trigger.ai = aiFromJson(value);
        break;
      case 'parser':
        trigger.parser = parserFromJson(value);
        break;
      default:
        if (STANDARD_KEYS.has(key)) self[key] = value;
        else setOwn(trigger.extra, key, value);
    }
  }
  return trigger;
}

/** The written form: the eleven standard keys in fixed order, then the further keys. */
export function triggerToJson(trigger: Trigger): JsonObject {
  const out: JsonObject = {
    title: trigger.title,
    id: trigger.id,
    debug: trigger.debug,
    enabled: trigger.enabled,
    runForever: trigger.runForever,
    secondsBefore: trigger.secondsBefore,
    secondsAfter: trigger.secondsAfter,
    cropFunction: cropAreaToJson(trigger.cropFunction),
    filters: trigger.filters.map((f) => f.toJson()),
    ai: trigger.ai.toJson(),
    parser: trigger.parser.toJson(),
  };
  for (const [key, value] of Object.entries(trigger.extra)) if (!Object.hasOwn(out, key)) setOwn(out, key, value);
  return out;
}

/** A new trigger with fresh runtime state, from this one's written form. */
export function rebuiltTrigger(trigger: Trigger): Trigger {
  return triggerFromJson(triggerToJson(trigger), trigger.ocr);
}
