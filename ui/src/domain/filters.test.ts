import { describe, expect, it } from 'vitest';
import { rgbToLab, cie94Distance } from './colour';
import { otsuLevel, thresholdPixels } from './pixelFilters';
import { filterFromJson } from './kinds';
import { triggerFromJson } from './trigger';
import { makeImage, type RgbaImage } from './image';
import { ensureMinSize, MIN_TEXT_SIDE } from './enlarge';

function image(width: number, pixels: number[][]): RgbaImage {
  return { width, height: pixels.length / width, data: Uint8ClampedArray.from(pixels.flat()) };
}

function run(filterJson: object, pixels: number[][]): number[][] {
  const img = image(pixels.length, pixels);
  filterFromJson(filterJson).apply(img);
  return Array.from({ length: pixels.length }, (_, i) => Array.from(img.data.subarray(i * 4, i * 4 + 4)));
}

describe('colour formulas', () => {
  it.each([
    [[255, 255, 255], [100, 0, 0]],
    [[0, 0, 0], [0, 0, 0]],
    [[255, 0, 0], [53.24, 80.09, 67.2]],
    [[0, 0, 255], [32.3, 79.2, -107.86]],
  ])('sRGB %j is L*a*b* %j', (rgb, lab) => {
    const got = rgbToLab(rgb[0]!, rgb[1]!, rgb[2]!);
    expect(got.l).toBeCloseTo(lab[0]!, 1);
    expect(got.a).toBeCloseTo(lab[1]!, 0);
    expect(got.b).toBeCloseTo(lab[2]!, 0);
  });

  it('CIE94 weighs chroma by the first colour, so it is not symmetric', () => {
    const red = rgbToLab(255, 0, 0);
    const grey = rgbToLab(128, 128, 128);
    expect(cie94Distance(red, red)).toBe(0);
    expect(cie94Distance(red, grey)).not.toBeCloseTo(cie94Distance(grey, red), 3);
  });
});

describe('filter kinds on RGBA pixels', () => {
  it.each([
    ['threshold: the reference colour is black, far colours white, alpha kept', { type: 'threshold', r: 255, g: 255, b: 255, threshold: 42 },
      [[255, 255, 255, 7], [250, 250, 250, 255], [0, 0, 0, 200], [0, 0, 255, 255]],
      [[0, 0, 0, 7], [0, 0, 0, 255], [255, 255, 255, 200], [255, 255, 255, 255]]],
    ['threshold 0: every distance is at least 0, all white', { type: 'threshold', r: 9, g: 9, b: 9, threshold: 0 },
      [[9, 9, 9, 255]], [[255, 255, 255, 255]]],
    ['grayscale rounds ties to even and clamps', { type: 'grayscale', rCoef: 0.5, gCoef: 0, bCoef: 0 },
      [[1, 0, 0, 1], [3, 0, 0, 1], [5, 0, 0, 1], [7, 0, 0, 1]],
      [[0, 0, 0, 1], [2, 2, 2, 1], [2, 2, 2, 1], [4, 4, 4, 1]]],
    ['grayscale clamps above 255', { type: 'grayscale', rCoef: 2, gCoef: 0, bCoef: 0 }, [[200, 0, 0, 255]], [[255, 255, 255, 255]]],
    ['grayscale defaults to 0.33 weights', { type: 'grayscale' }, [[100, 100, 100, 255]], [[99, 99, 99, 255]]],
    ['otsu splits two grey levels', { type: 'otsu' },
      [[10, 10, 10, 255], [200, 200, 200, 255], [10, 10, 10, 255], [200, 200, 200, 255]],
      [[0, 0, 0, 255], [255, 255, 255, 255], [0, 0, 0, 255], [255, 255, 255, 255]]],
    ['none leaves pixels', { type: 'none' }, [[1, 2, 3, 4]], [[1, 2, 3, 4]]],
  ])('%s', (_name, json, input, expected) => {
    expect(run(json, input)).toEqual(expected);
  });

  it('otsu takes the mean of the first and last levels of largest variance', () => {
    // Levels ⌊0.33·30⌋ = 9 and ⌊0.33·600⌋ = 198: every level 9…197 separates them equally.
    expect(otsuLevel(image(2, [[10, 10, 10, 255], [200, 200, 200, 255]]).data)).toBe(103);
    // One colour: no split, level 0.
    expect(otsuLevel(image(1, [[50, 50, 50, 255]]).data)).toBe(0);
  });

  it('the chain reads the crop image, then works in place on the filtered image', () => {
    const trigger = triggerFromJson({
      cropFunction: { x: 25, xUnit: '%', y: 25, yUnit: '%', width: 50, height: 25 },
      filters: [{ type: 'grayscale', rCoef: 1, gCoef: 0, bCoef: 0 }, { type: 'threshold', r: 0, g: 0, b: 0, threshold: 50 }],
    });
    const o = [0, 0, 0, 255];
    const frame = image(4, [o, o, o, o, o, [255, 0, 0, 255], [10, 90, 90, 255], o, o, o, o, o, o, o, o, o]);
    trigger.crop(frame);
    expect(Array.from(trigger.cropImage.data)).toEqual([255, 0, 0, 255, 10, 90, 90, 255]);
    trigger.filter();
    // red 255 -> grey 255 -> far from black -> white; 10 -> grey 10 -> near black -> black
    expect(Array.from(trigger.filteredImage.data)).toEqual([255, 255, 255, 255, 0, 0, 0, 255]);
    expect(Array.from(trigger.cropImage.data)).toEqual([255, 0, 0, 255, 10, 90, 90, 255]);
  });

  // The crop takes the pixels processing reads (its agreement with processing is
  // tested against the backend's own code in tests/filter_agreement).
  it.each([
    ['edges truncated, not rounded', { x: 25.9, xUnit: '%', width: 50, height: 50 }, { x: 1, width: 2, height: 1 }],
    ['the far edges stop before the last column and row', { x: 2, width: 5, widthUnit: 'px', height: 5, heightUnit: 'px' }, { x: 2, width: 1, height: 2 }],
    ['a region starting past the frame is empty', { x: 120, xUnit: '%' }, { x: 0, width: 0, height: 2 }],
  ])('crop: %s', (_name, cropFunction, expected) => {
    const frame = image(4, Array.from({ length: 12 }, (_, i) => [i, 0, 0, 255]));
    const trigger = triggerFromJson({ cropFunction });
    trigger.crop(frame);
    expect([trigger.cropImage.width, trigger.cropImage.height]).toEqual([expected.width, expected.height]);
    if (expected.width > 0) expect(trigger.cropImage.data[0]).toBe(expected.x);
  });
});


describe('threshold decisions', () => {
  const exact = (c: number[], ref: number[]) => cie94Distance(rgbToLab(c[0]!, c[1]!, c[2]!), rgbToLab(ref[0]!, ref[1]!, ref[2]!));
  const decide = (colours: number[][], ref: number[], threshold: number) => {
    const pixels = Uint8ClampedArray.from(colours.flatMap((c) => [c[0]!, c[1]!, c[2]!, 255]));
    thresholdPixels(pixels, ref[0]!, ref[1]!, ref[2]!, threshold);
    return colours.map((_, i) => pixels[i * 4]!);
  };
  // Every 5th level of each channel: 140,608 colours.
  const grid: number[][] = [];
  for (let r = 0; r < 256; r += 5) for (let g = 0; g < 256; g += 5) for (let b = 0; b < 256; b += 5) grid.push([r, g, b]);

  it.each([
    [[255, 255, 255], 42],
    [[255, 220, 0], 25],
    [[224, 48, 48], 12.5],
    [[0, 0, 0], 60],
  ])('are those of the exact formulas for every colour of a grid: reference %j, threshold %d', (ref, threshold) => {
    const got = decide(grid, ref, threshold);
    const wrong = grid.filter((c, i) => got[i] !== (exact(c, ref) >= threshold ? 255 : 0));
    expect(wrong).toEqual([]);
  });

  it('hold at the threshold itself, where the hue term is near zero (greys against white)', () => {
    for (const grey of [1, 37, 128, 200, 254]) {
      const c = [grey, grey, grey];
      const d = exact(c, [255, 255, 255]);
      expect(decide([c], [255, 255, 255], d)).toEqual([255]);
      // the next number above the distance
      const above = d + Math.max(Number.EPSILON * d, Number.MIN_VALUE);
      expect(decide([c], [255, 255, 255], above)).toEqual([0]);
    }
    // and at the exact distance of every 701st colour of the grid from a yellow
    for (let i = 0; i < grid.length; i += 701) {
      expect(decide([grid[i]!], [255, 220, 0], exact(grid[i]!, [255, 220, 0])), `colour ${grid[i]}`).toEqual([255]);
    }
  });
});

describe('enlargement of small text regions', () => {
  it.each([
    [32, 32, 32, 32],
    [100, 40, 100, 40],
    [16, 64, 32, 128],
    [40, 8, 160, 32],
    [20, 10, 64, 32],
  ])('%ix%i becomes %ix%i', (w, h, ew, eh) => {
    const out = ensureMinSize(makeImage(w, h), MIN_TEXT_SIDE);
    expect([out.width, out.height]).toEqual([ew, eh]);
  });

  it('a flat colour stays that colour', () => {
    const image = makeImage(5, 3);
    for (let i = 0; i < image.data.length; i += 4) image.data.set([200, 40, 90, 255], i);
    const out = ensureMinSize(image, MIN_TEXT_SIDE);
    expect(new Set(Array.from(out.data))).toEqual(new Set([200, 40, 90, 255]));
  });
});

describe('adaptive threshold', () => {
  // A 40 x 40 mid-grey square with a brighter bar (x 8..11) and a darker bar (x 28..31).
  function bars(): RgbaImage {
    const data = new Uint8ClampedArray(40 * 40 * 4).fill(128);
    for (let y = 10; y < 30; y++) {
      for (let x = 0; x < 40; x++) {
        const level = x >= 8 && x < 12 ? 200 : x >= 28 && x < 32 ? 50 : 128;
        data.fill(level, (y * 40 + x) * 4, (y * 40 + x) * 4 + 3);
      }
    }
    return { width: 40, height: 40, data };
  }
  it.each([
    ['lighter', 0, 255],
    ['darker', 255, 0],
  ])('text %s than its surroundings becomes black, the rest white', (text, bright, dark) => {
    const img = bars();
    const filter = filterFromJson({ type: 'adaptive-threshold', text, windowPercent: 50 });
    filter.apply(img);
    const at = (x: number, y: number) => img.data[(y * 40 + x) * 4];
    expect([at(10, 20), at(30, 20), at(20, 20), at(2, 2)]).toEqual([bright, dark, 255, 255]);
    expect(img.data.filter((_, i) => i % 4 === 3).every((a) => a === 128)).toBe(true);
  });
  it('keeps its settings and defaults through JSON', () => {
    expect(filterFromJson({ type: 'adaptive-threshold' }).toJson()).toEqual({
      type: 'adaptive-threshold', title: '', text: 'lighter', method: 'sauvola', windowPercent: 100, k: 0.34,
    });
    expect(filterFromJson({ type: 'adaptive-threshold', text: 'darker', method: 'otsu', windowPercent: 60, k: 0.2 }).toJson()).toMatchObject({
      text: 'darker', method: 'otsu', windowPercent: 60, k: 0.2,
    });
  });
});
