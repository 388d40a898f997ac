// The region of the frame a trigger watches, and its conversion to pixels.
import { setOwn, type JsonObject, isJsonObject } from './json';

export type LengthUnit = 'px' | '%';

export interface CropArea {
  x: number;
  xUnit: LengthUnit;
  xAnchor: 'left' | 'right';
  y: number;
  yUnit: LengthUnit;
  yAnchor: 'top' | 'bottom';
  width: number;
  widthUnit: LengthUnit;
  height: number;
  heightUnit: LengthUnit;
  /** Keys of the JSON object this model does not know, in the order read. */
  extra: JsonObject;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Written order of the crop keys. */
const CROP_KEYS = ['yAnchor', 'xAnchor', 'x', 'y', 'xUnit', 'yUnit', 'width', 'height', 'widthUnit', 'heightUnit'] as const;

/** The whole frame: position in pixels, size in percent. */
export function defaultCropArea(): CropArea {
  return {
    x: 0,
    xUnit: 'px',
    xAnchor: 'left',
    y: 0,
    yUnit: 'px',
    yAnchor: 'top',
    width: 100,
    widthUnit: '%',
    height: 100,
    heightUnit: '%',
    extra: {},
  };
}

export function cropAreaFromJson(json: unknown): CropArea {
  const area = defaultCropArea();
  if (!isJsonObject(json)) return area;
  const known = new Set<string>(CROP_KEYS);
  for (const [key, value] of Object.entries(json)) {
    if (known.has(key)) (area as unknown as JsonObject)[key] = value;
    else setOwn(area.extra, key, value);
  }
  return area;
}

export function cropAreaToJson(area: CropArea): JsonObject {
  const out: JsonObject = {};
  for (const key of CROP_KEYS) if (area[key] !== undefined) out[key] = area[key];
  for (const [key, value] of Object.entries(area.extra)) if (!Object.hasOwn(out, key)) setOwn(out, key, value);
  return out;
}

/** The area in pixels of a `frameWidth` × `frameHeight` frame; fractional, not clamped. */
export function computeCropRect(area: CropArea, frameWidth: number, frameHeight: number): Rect {
  let { x, y, width, height } = area;
  if (area.yUnit === '%') y = (y * frameHeight) / 100;
  if (area.yAnchor === 'bottom') y = frameHeight - y;
  if (area.heightUnit === '%') height = (height * frameHeight) / 100;
  if (area.xUnit === '%') x = (x * frameWidth) / 100;
  if (area.xAnchor === 'right') x = frameWidth - x;
  if (area.widthUnit === '%') width = (width * frameWidth) / 100;
  return { x, y, width, height };
}
