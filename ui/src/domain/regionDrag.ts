// Dragging a trigger's region on the video: drawing a new box, moving it, or
// pulling one of its edges or corners, in whole pixels of the source frame.
// Pure functions; the view turns pointer positions into frame pixels.

/** A rectangle in whole frame pixels. */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What a drag holds: the box itself, one of its edges or corners (compass
 *  names), or nothing yet (drawing a new box from the pressed point). */
export type DragHandle = 'move' | 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw' | 'draw';

export const EDGE_HANDLES: readonly DragHandle[] = ['n', 's', 'e', 'w', 'ne', 'nw', 'se', 'sw'];

/**
 * The box after a drag from `from` to `to` (frame pixels, fractions allowed)
 * that began on `handle` of `start`, for a W × H frame: whole pixels, inside the
 * frame, at least one pixel wide and high; `square` keeps width = height (the
 * dragged side leads). Pulling an edge past the opposite one flips the box.
 */
export function dragRegion(
  start: PixelRect,
  handle: DragHandle,
  from: { x: number; y: number },
  to: { x: number; y: number },
  W: number,
  H: number,
  square = false,
): PixelRect {
  const px = clamp(Math.round(to.x), 0, W);
  const py = clamp(Math.round(to.y), 0, H);
  if (handle === 'move') {
    const dx = Math.round(to.x - from.x);
    const dy = Math.round(to.y - from.y);
    return {
      x: clamp(start.x + dx, 0, Math.max(0, W - start.width)),
      y: clamp(start.y + dy, 0, Math.max(0, H - start.height)),
      width: start.width,
      height: start.height,
    };
  }
  let x1 = start.x;
  let y1 = start.y;
  let x2 = start.x + start.width;
  let y2 = start.y + start.height;
  if (handle === 'draw') {
    x1 = clamp(Math.round(from.x), 0, W);
    y1 = clamp(Math.round(from.y), 0, H);
    x2 = px;
    y2 = py;
  } else {
    if (handle.includes('w')) x1 = px;
    if (handle.includes('e')) x2 = px;
    if (handle.includes('n')) y1 = py;
    if (handle.includes('s')) y2 = py;
  }
  let box = spanOf(x1, y1, x2, y2, W, H);
  if (square) box = squared(box, handle, W, H);
  return box;
}

/** The box keyed by arrows: moved by `step` pixels, or with Shift resized, inside the frame. */
export function nudgeRegion(start: PixelRect, key: string, step: number, resize: boolean, W: number, H: number): PixelRect | null {
  const d = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[key];
  if (!d) return null;
  if (resize) {
    const width = clamp(start.width + d[0]!, 1, W - start.x);
    const height = clamp(start.height + d[1]!, 1, H - start.y);
    return { ...start, width, height };
  }
  return dragRegion(start, 'move', { x: 0, y: 0 }, { x: d[0]!, y: d[1]! }, W, H);
}

/** The box between two corners, in order. */
function spanOf(x1: number, y1: number, x2: number, y2: number, W: number, H: number): PixelRect {
  const [left, right] = ordered(x1, x2, W);
  const [top, bottom] = ordered(y1, y2, H);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** Two edges in order, at least one pixel apart, inside 0..size. */
function ordered(a: number, b: number, size: number): [number, number] {
  let lo = Math.min(a, b);
  let hi = Math.max(a, b);
  if (hi - lo < 1) {
    if (hi < size) hi = lo + 1;
    else lo = hi - 1;
  }
  return [Math.max(0, lo), Math.min(size, hi)];
}

/** The box made square in pixels: the side the drag moves leads, the fixed corner stays. */
function squared(box: PixelRect, handle: DragHandle, W: number, H: number): PixelRect {
  const vertical = handle === 'n' || handle === 's';
  let side = vertical ? box.height : handle === 'e' || handle === 'w' ? box.width : Math.max(box.width, box.height);
  const anchorRight = handle.includes('w');
  const anchorBottom = handle.includes('n');
  const x = anchorRight ? box.x + box.width : box.x;
  const y = anchorBottom ? box.y + box.height : box.y;
  side = Math.max(1, Math.min(side, anchorRight ? x : W - x, anchorBottom ? y : H - y));
  return { x: anchorRight ? x - side : x, y: anchorBottom ? y - side : y, width: side, height: side };
}

function clamp(value: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, value));
}
