// Vertical (9:16) clips: the window of the source that is kept, the optional
// inset of a trigger's region above it, and the ffmpeg filter graph that draws
// them at 1080x1920. Pure functions.

export const VERTICAL_WIDTH = 1080;
export const VERTICAL_HEIGHT = 1920;
/** The inset is at most this wide and tall, centred, this far from the top. */
const INSET_MAX_WIDTH = 1000;
const INSET_MAX_HEIGHT = 600;
const INSET_TOP = 48;

/** A region in fractions (0..1) of the shown frame. */
export interface Region {
  left: number;
  top: number;
  width: number;
  height: number;
}

interface PixelRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const even = (value: number) => Math.max(2, 2 * Math.round(value / 2));
const clamp01 = (value: number) => (Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0.5);

/** The 9:16 window of a `width` x `height` frame. `position` (0 = left edge,
 *  1 = right edge) places it across a wide frame; on a frame narrower than
 *  9:16 the window is the full width, centred vertically. */
export function verticalWindow(width: number, height: number, position: number): PixelRect {
  if (width * 16 >= height * 9) {
    const w = Math.min(even((height * 9) / 16), width - (width % 2));
    return { x: Math.round(clamp01(position) * (width - w)), y: 0, w, h: height - (height % 2) };
  }
  const h = Math.min(even((width * 16) / 9), height - (height % 2));
  return { x: 0, y: Math.round((height - h) / 2), w: width - (width % 2), h };
}

function regionPixels(region: Region, width: number, height: number): PixelRect | null {
  const x = Math.round(Math.max(0, region.left) * width);
  const y = Math.round(Math.max(0, region.top) * height);
  const w = Math.min(width - x, Math.round(region.width * width));
  const h = Math.min(height - y, Math.round(region.height * height));
  return w >= 2 && h >= 2 ? { x, y, w, h } : null;
}

/** The filter graph (output label [v]) for a shown frame of `width` x `height`. */
export function verticalFilter(width: number, height: number, position: number, inset: Region | null): string {
  const win = verticalWindow(width, height, position);
  const main = `crop=${win.w}:${win.h}:${win.x}:${win.y},scale=${VERTICAL_WIDTH}:${VERTICAL_HEIGHT}:flags=lanczos,setsar=1`;
  const rect = inset ? regionPixels(inset, width, height) : null;
  if (!rect) return `[0:v]${main}[v]`;
  const aspect = rect.w / rect.h;
  const insetWidth = even(Math.min(INSET_MAX_WIDTH, INSET_MAX_HEIGHT * aspect));
  const insetHeight = even(insetWidth / aspect);
  return [
    `[0:v]split=2[full][region]`,
    `[full]${main}[main]`,
    `[region]crop=${rect.w}:${rect.h}:${rect.x}:${rect.y},scale=${insetWidth}:${insetHeight}:flags=lanczos,setsar=1[inset]`,
    `[main][inset]overlay=${(VERTICAL_WIDTH - insetWidth) / 2}:${INSET_TOP}[v]`,
  ].join(';');
}
