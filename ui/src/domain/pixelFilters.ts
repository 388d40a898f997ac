// Pixel transforms of the filter kinds, on 8-bit RGBA in place. Alpha is left
// alone; Uint8ClampedArray stores round to the nearest integer (ties to even)
// and clamp to 0–255.
import { cie94Distance, LINEAR, quickF, rgbToLab } from './colour';

/** Near the threshold the quick distance is checked with the exact one. The
 *  quick one differs only in its cube root (Math.cbrt for the power 0.3333…):
 *  under 1e-15 in L*a*b*, which the square root of ΔH² can raise to about 3e-5
 *  where ΔH² is near 0. */
const EXACT_BAND = 1e-3;

/** White where the CIE94 distance from (r, g, b) is at least `threshold`, else
 *  black; the same decisions as the exact formulas of colour.ts. One pass, no
 *  allocation per pixel. */
export function thresholdPixels(pixels: Uint8ClampedArray, r: number, g: number, b: number, threshold: number): void {
  const reference = rgbToLab(r, g, b);
  const { l: refL, a: refA, b: refB } = reference;
  const refC = Math.sqrt(refA * refA + refB * refB);
  // Screen regions repeat colours: a small direct-mapped memory of the last
  // answer per colour slot (colour + 1 in `seen`, 0 for an empty slot).
  SEEN.fill(0);
  for (let i = 0; i < pixels.length; i += 4) {
    const red = pixels[i]!;
    const green = pixels[i + 1]!;
    const blue = pixels[i + 2]!;
    const key = ((red << 16) | (green << 8) | blue) + 1;
    const slot = Math.imul(key, 0x9e3779b1) >>> (32 - SLOT_BITS);
    if (SEEN[slot] === key) {
      const known = ANSWER[slot]!;
      pixels[i] = known;
      pixels[i + 1] = known;
      pixels[i + 2] = known;
      continue;
    }
    const lr = LINEAR[red]!;
    const lg = LINEAR[green]!;
    const lb = LINEAR[blue]!;
    const fx = quickF((0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047);
    const fy = quickF(0.2126 * lr + 0.7152 * lg + 0.0722 * lb);
    const fz = quickF((0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883);
    const A = 500 * (fx - fy);
    const B = 200 * (fy - fz);
    const deltaL = 116 * fy - 16 - refL;
    const c1 = Math.sqrt(A * A + B * B);
    const deltaC = c1 - refC;
    const deltaA = A - refA;
    const deltaB = B - refB;
    const deltaHSquared = deltaA * deltaA + deltaB * deltaB - deltaC * deltaC;
    const deltaH = deltaHSquared < 0 ? 0 : Math.sqrt(deltaHSquared);
    const termC = deltaC / (1 + 0.045 * c1);
    const termH = deltaH / (1 + 0.015 * c1);
    let distance = Math.sqrt(deltaL * deltaL + termC * termC + termH * termH);
    if (Math.abs(distance - threshold) < EXACT_BAND) distance = cie94Distance(rgbToLab(red, green, blue), reference);
    const value = distance >= threshold ? 255 : 0;
    SEEN[slot] = key;
    ANSWER[slot] = value;
    pixels[i] = value;
    pixels[i + 1] = value;
    pixels[i + 2] = value;
  }
}

const SLOT_BITS = 12;
const SEEN = new Int32Array(1 << SLOT_BITS);
const ANSWER = new Uint8Array(1 << SLOT_BITS);

export function grayscalePixels(pixels: Uint8ClampedArray, rCoef: number, gCoef: number, bCoef: number): void {
  for (let i = 0; i < pixels.length; i += 4) {
    const grey = rCoef * pixels[i]! + gCoef * pixels[i + 1]! + bCoef * pixels[i + 2]!;
    pixels[i] = grey;
    pixels[i + 1] = grey;
    pixels[i + 2] = grey;
  }
}

/** The grey level Otsu's method picks, from a histogram of ⌊0.33·(R+G+B)⌋;
 *  the mean of the first and last levels that reach the largest between-class variance. */
export function otsuLevel(pixels: Uint8ClampedArray): number {
  const histogram = new Float64Array(256);
  for (let i = 0; i < pixels.length; i += 4) {
    histogram[Math.floor(0.33 * pixels[i]! + 0.33 * pixels[i + 1]! + 0.33 * pixels[i + 2]!)]! += 1;
  }
  const total = pixels.length / 4;
  let sum = 0;
  for (let i = 0; i < 256; i++) sum += i * histogram[i]!;
  let weightB = 0;
  let sumB = 0;
  let max = 0;
  let firstMaxLevel = 0;
  let lastMaxLevel = 0;
  for (let i = 0; i < 256; i++) {
    weightB += histogram[i]!;
    if (weightB === 0) continue;
    const weightF = total - weightB;
    if (weightF === 0) break;
    sumB += i * histogram[i]!;
    const meanB = sumB / weightB;
    const meanF = (sum - sumB) / weightF;
    const between = weightB * weightF * (meanB - meanF) * (meanB - meanF);
    if (between >= max) {
      lastMaxLevel = i;
      if (between > max) firstMaxLevel = i;
      max = between;
    }
  }
  return (firstMaxLevel + lastMaxLevel) / 2;
}

export function otsuPixels(pixels: Uint8ClampedArray, rCoef: number, gCoef: number, bCoef: number): void {
  const level = otsuLevel(pixels);
  for (let i = 0; i < pixels.length; i += 4) {
    const value = rCoef * pixels[i]! + gCoef * pixels[i + 1]! + bCoef * pixels[i + 2]! > level ? 255 : 0;
    pixels[i] = value;
    pixels[i + 1] = value;
    pixels[i + 2] = value;
  }
}

/** Sauvola's local threshold over a sliding square window, the formula of the
 *  backend's filter (Leptonica's pixSauvolaBinarize: threshold = mean ·
 *  (1 − k · (1 − deviation / 128)), window side from `windowPercent` of the
 *  height, limited as there): text black, the rest white. The preview's own
 *  rendering; the backend's image, where the preview has it, is the one
 *  processing reads. Edges are handled by clamping the window to the image
 *  (Leptonica mirrors a border), so pixels near the edges may differ. */
export function adaptiveThresholdPixels(
  pixels: Uint8ClampedArray,
  width: number,
  height: number,
  text: 'lighter' | 'darker',
  windowPercent: number,
  k: number,
): void {
  if (width < 7 || height < 7) {
    pixels.fill(255);
    return;
  }
  const largest = Math.max(2, Math.floor((Math.min(width, height) - 3) / 2));
  const requested = Number.isFinite(windowPercent) ? Math.round((height * windowPercent) / 100) : height;
  const half = Math.min(largest, Math.max(2, Math.floor(Math.max(5, requested) / 2)));
  const factor = Number.isFinite(k) ? Math.min(1, Math.max(0, k)) : 0.34;
  const grey = new Float64Array(width * height);
  for (let i = 0; i < width * height; i++) {
    const luma = Math.floor((299 * pixels[i * 4]! + 587 * pixels[i * 4 + 1]! + 114 * pixels[i * 4 + 2]! + 500) / 1000);
    grey[i] = text === 'lighter' ? 255 - luma : luma;
  }
  // Integral images of the grey levels and their squares, one row and column larger.
  const stride = width + 1;
  const sum = new Float64Array(stride * (height + 1));
  const squares = new Float64Array(stride * (height + 1));
  for (let y = 0; y < height; y++) {
    let row = 0;
    let rowSquares = 0;
    for (let x = 0; x < width; x++) {
      const v = grey[y * width + x]!;
      row += v;
      rowSquares += v * v;
      sum[(y + 1) * stride + x + 1] = sum[y * stride + x + 1]! + row;
      squares[(y + 1) * stride + x + 1] = squares[y * stride + x + 1]! + rowSquares;
    }
  }
  for (let y = 0; y < height; y++) {
    const y1 = Math.max(0, y - half);
    const y2 = Math.min(height, y + half + 1);
    for (let x = 0; x < width; x++) {
      const x1 = Math.max(0, x - half);
      const x2 = Math.min(width, x + half + 1);
      const area = (x2 - x1) * (y2 - y1);
      const s = sum[y2 * stride + x2]! - sum[y1 * stride + x2]! - sum[y2 * stride + x1]! + sum[y1 * stride + x1]!;
      const q = squares[y2 * stride + x2]! - squares[y1 * stride + x2]! - squares[y2 * stride + x1]! + squares[y1 * stride + x1]!;
      const mean = s / area;
      const deviation = Math.sqrt(Math.max(0, q / area - mean * mean));
      const threshold = mean * (1 - factor * (1 - deviation / 128));
      const value = grey[y * width + x]! < threshold ? 0 : 255;
      const at = (y * width + x) * 4;
      pixels[at] = value;
      pixels[at + 1] = value;
      pixels[at + 2] = value;
    }
  }
}
