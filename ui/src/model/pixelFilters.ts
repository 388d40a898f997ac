// Pixel transforms of the filter kinds, on 8-bit RGBA in place. Alpha is left
// alone; Uint8ClampedArray stores round to the nearest integer (ties to even)
// and clamp to 0–255.
import { cie94Distance, rgbToLab } from './colour';

/** White where the CIE94 distance from (r, g, b) is at least `threshold`, else black. */
export function thresholdPixels(pixels: Uint8ClampedArray, r: number, g: number, b: number, threshold: number): void {
  const reference = rgbToLab(r, g, b);
  // Screen regions repeat few colours: remember the answer per colour.
  const answers = new Map<number, number>();
  for (let i = 0; i < pixels.length; i += 4) {
    const rgb = (pixels[i]! << 16) | (pixels[i + 1]! << 8) | pixels[i + 2]!;
    let value = answers.get(rgb);
    if (value === undefined) {
      value = cie94Distance(rgbToLab(pixels[i]!, pixels[i + 1]!, pixels[i + 2]!), reference) >= threshold ? 255 : 0;
      answers.set(rgb, value);
    }
    pixels[i] = value;
    pixels[i + 1] = value;
    pixels[i + 2] = value;
  }
}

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
