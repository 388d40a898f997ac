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

/** The region in percent as the job request carries it for a W × H frame. */
export function regionPercent(area: CropArea, W: number, H: number): PercentRegion {
  const rect = computeCropRect(area, W, H);
  return {
    left: area.xUnit === '%' ? (area.xAnchor === 'right' ? 100 - area.x : area.x) : (rect.x / W) * 100,
    top: area.yUnit === '%' ? (area.yAnchor === 'bottom' ? 100 - area.y : area.y) : (rect.y / H) * 100,
    width: area.widthUnit === '%' ? area.width : (rect.width / W) * 100,
    height: area.heightUnit === '%' ? area.height : (rect.height / H) * 100,
  };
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
