import { describe, expect, it } from 'vitest';
import { imageSize, placeLabel, placeResult, type Box } from './overlayPlacement';

const PLAYER = { width: 640, height: 360 };
const RESULT = { width: 120, height: 60 };

describe('placeResult keeps the filtered image and text inside the player', () => {
  it.each<[string, Box, { left: number; top: number }]>([
    ['room below: under the region', { left: 100, top: 50, width: 120, height: 30 }, { left: 100, top: 80 }],
    ['a region at the bottom edge: above it, clear of the label', { left: 100, top: 320, width: 120, height: 30 }, { left: 100, top: 234 }],
    ['a region at the bottom-right corner: above, shifted into the player', { left: 580, top: 330, width: 60, height: 30 }, { left: 520, top: 244 }],
    ['a region as tall as the player: beside it on the right', { left: 10, top: 0, width: 100, height: 360 }, { left: 112, top: 0 }],
    ['as tall and at the right edge: beside it on the left', { left: 500, top: 0, width: 140, height: 360 }, { left: 378, top: 0 }],
    ['the whole frame: inside the bottom edge', { left: 0, top: 0, width: 640, height: 360 }, { left: 0, top: 300 }],
  ])('%s', (_name, region, expected) => {
    const at = placeResult(region, RESULT, PLAYER);
    expect(at).toEqual(expected);
    expect(at.left).toBeGreaterThanOrEqual(0);
    expect(at.top + RESULT.height).toBeLessThanOrEqual(PLAYER.height);
    expect(at.left + RESULT.width).toBeLessThanOrEqual(PLAYER.width);
  });

  it.each<[{ width: number; height: number }, { width: number; height: number }]>([
    [{ width: 120, height: 30 }, { width: 120, height: 30 }],
    [{ width: 640, height: 360 }, { width: 384, height: 216 }],
    [{ width: 100, height: 360 }, { width: 60, height: 216 }],
  ])('the image of a %o region shows at %o', (region, size) => {
    expect(imageSize(region, PLAYER)).toEqual(size);
  });

  it.each([
    [{ left: 0, top: 100, width: 10, height: 10 }, 76],
    [{ left: 0, top: 5, width: 10, height: 10 }, 5],
  ])('the label of %o at %d', (region, top) => {
    expect(placeLabel(region).top).toBe(top);
  });
});
