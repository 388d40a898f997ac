// The pixels processing reads for a trigger's region, so the preview crops
// exactly those: the region goes to the backend in percent (as the job request
// sends it), whose crop truncates each edge toward zero and stops the far edges
// one short of the frame's last column and row.
import { computeCropRect, type CropArea } from './cropArea';

/** A region in percent of the frame's width and height. */
export interface PercentRegion {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Pixel columns x1 ≤ x < x2 and rows y1 ≤ y < y2. */
export interface PixelBounds {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

/**
 * The region in percent as the job request carries it for a W × H frame.
 * Percent lengths pass through as stored. A pixel length is sent as the
 * percent that processing turns back into exactly that many whole pixels
 * (its crop truncates, so the plain quotient, a unit in the last place short,
 * can lose one: 5 px of 1920 would start at column 4, 113 px of 1080 at row 112).
 */
export function regionPercent(area: CropArea, W: number, H: number): PercentRegion {
  const rect = computeCropRect(area, W, H);
  const left = area.xUnit === '%' ? (area.xAnchor === 'right' ? 100 - area.x : area.x) : originPercent(rect.x, W);
  const top = area.yUnit === '%' ? (area.yAnchor === 'bottom' ? 100 - area.y : area.y) : originPercent(rect.y, H);
  return {
    left,
    top,
    width: area.widthUnit === '%' ? area.width : extentPercent(rect.width, W, edge((left / 100) * W)),
    height: area.heightUnit === '%' ? area.height : extentPercent(rect.height, H, edge((top / 100) * H)),
  };
}

/** The region in percent whose pixels in processing are exactly the whole-pixel
 *  rectangle `pixels` of a W × H frame (a region drawn on the video). */
export function pixelRegionPercent(pixels: { x: number; y: number; width: number; height: number }, W: number, H: number): PercentRegion {
  const left = originPercent(pixels.x, W);
  const top = originPercent(pixels.y, H);
  return {
    left,
    top,
    width: extentPercent(pixels.width, W, edge((left / 100) * W)),
    height: extentPercent(pixels.height, H, edge((top / 100) * H)),
  };
}

/** The percent whose first pixel in processing is the whole part of `pixels`. */
function originPercent(pixels: number, size: number): number {
  return exactPercent(pixels, size, (percent) => edge((percent / 100) * size));
}

/** The percent that processing turns into a far edge `pixels` (whole part) past `start`. */
function extentPercent(pixels: number, size: number, start: number): number {
  return exactPercent(pixels, size, (percent) => edge((size * percent) / 100 + start) - start);
}

/**
 * pixels / size × 100, raised by the few units in the last place by which
 * `convert` (processing's conversion back to pixels) falls short of the whole
 * part of `pixels`. Negative and unknown lengths keep the plain quotient.
 */
function exactPercent(pixels: number, size: number, convert: (percent: number) => number): number {
  let percent = (pixels / size) * 100;
  if (!(pixels >= 0 && size > 0)) return percent;
  const wanted = Math.trunc(pixels);
  for (let step = 0; step < 16 && convert(percent) < wanted; step++) percent = nextUp(percent);
  return percent;
}

const bits = new DataView(new ArrayBuffer(8));

/** The next larger double after a finite, non-negative `value`. */
function nextUp(value: number): number {
  if (value === 0) return Number.MIN_VALUE;
  bits.setFloat64(0, value);
  bits.setBigUint64(0, bits.getBigUint64(0) + 1n);
  return bits.getFloat64(0);
}

/** Truncation toward zero with saturation into an unsigned 32-bit number (NaN and negatives give 0). */
function edge(value: number): number {
  return value > 0 ? Math.min(Math.trunc(value), 4294967295) : 0;
}

/** The pixels processing crops for `region` of a W × H frame, with the same
 *  floating-point steps; an inverted region is empty (x2 = x1 or y2 = y1). */
export function processingBounds(region: PercentRegion, W: number, H: number): PixelBounds {
  const x1 = edge((region.left / 100) * W);
  const y1 = edge((region.top / 100) * H);
  const x2 = Math.min(edge((W * region.width) / 100 + x1), W - 1);
  const y2 = Math.min(edge((H * region.height) / 100 + y1), H - 1);
  return { x1, y1, x2: Math.max(x1, x2), y2: Math.max(y1, y2) };
}
