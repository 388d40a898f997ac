import { describe, expect, it } from 'vitest';
import { dragRegion, nudgeRegion, type DragHandle, type PixelRect } from './regionDrag';

const BOX: PixelRect = { x: 100, y: 50, width: 40, height: 20 };
const W = 320;
const H = 180;

describe('dragRegion', () => {
  it.each<[string, DragHandle, [number, number], [number, number], PixelRect, boolean?]>([
    ['moves by whole pixels', 'move', [110, 60], [125.4, 49.6], { x: 115, y: 40, width: 40, height: 20 }],
    ['a move stops at the right and bottom edges', 'move', [110, 60], [400, 400], { x: 280, y: 160, width: 40, height: 20 }],
    ['a move stops at the left and top edges', 'move', [110, 60], [-50, -50], { x: 0, y: 0, width: 40, height: 20 }],
    ['the south-east corner pulls width and height', 'se', [140, 70], [170.6, 90.2], { x: 100, y: 50, width: 71, height: 40 }],
    ['the west edge moves the left side only', 'w', [100, 60], [80, 99], { x: 80, y: 50, width: 60, height: 20 }],
    ['the north edge moves the top only', 'n', [120, 50], [0, 30], { x: 100, y: 30, width: 40, height: 40 }],
    ['pulled past the opposite edge, the box flips', 'e', [140, 60], [90, 60], { x: 90, y: 50, width: 10, height: 20 }],
    ['never thinner than a pixel', 'e', [140, 60], [100.2, 60], { x: 100, y: 50, width: 1, height: 20 }],
    ['a corner stops at the frame', 'se', [140, 70], [999, 999], { x: 100, y: 50, width: 220, height: 130 }],
    ['drawing goes from the pressed point, any direction', 'draw', [200.4, 150.6], [180, 120], { x: 180, y: 120, width: 20, height: 31 }],
    ['square: a corner keeps the sides equal', 'se', [140, 70], [170, 80], { x: 100, y: 50, width: 70, height: 70 }, true],
    ['square: inside the frame', 'se', [140, 70], [330, 90], { x: 100, y: 50, width: 130, height: 130 }, true],
    ['square: the north-west corner keeps the opposite corner', 'nw', [100, 50], [90, 45], { x: 90, y: 20, width: 50, height: 50 }, true],
  ])('%s', (_name, handle, from, to, expected, square) => {
    expect(dragRegion(BOX, handle, { x: from[0], y: from[1] }, { x: to[0], y: to[1] }, W, H, square ?? false)).toEqual(expected);
  });

  it.each<[string, boolean, PixelRect | null]>([
    ['ArrowRight', false, { x: 101, y: 50, width: 40, height: 20 }],
    ['ArrowUp', false, { x: 100, y: 49, width: 40, height: 20 }],
    ['ArrowDown', true, { x: 100, y: 50, width: 40, height: 21 }],
    ['Enter', false, null],
  ])('nudge %s (resize %s)', (key, resize, expected) => {
    expect(nudgeRegion(BOX, key, 1, resize, W, H)).toEqual(expected);
  });
});
