// sRGB (D65) to CIE L*a*b* and the CIE94 graphic-arts difference, with the same
// constants and order of operations as the backend's threshold filter, so the
// preview draws exactly what the backend reads.
export interface Lab {
  l: number;
  a: number;
  b: number;
}

function linearise(value: number): number {
  const c = value / 255;
  return c > 0.04045 ? Math.pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

/** The linearised value of each 8-bit channel value. */
export const LINEAR = Float64Array.from({ length: 256 }, (_, v) => linearise(v));

function labF(t: number): number {
  return t > 0.008856 ? Math.pow(t, 0.3333333333333333) : 7.787 * t + 0.13793103448275862;
}

/** labF with Math.cbrt: within a few units in the last place of labF, and
 *  several times faster (see thresholdPixels for how it is used). */
export function quickF(t: number): number {
  return t > 0.008856 ? Math.cbrt(t) : 7.787 * t + 0.13793103448275862;
}

/** `r`, `g`, `b` are whole numbers 0–255. */
export function rgbToLab(r: number, g: number, b: number): Lab {
  const lr = LINEAR[r]!;
  const lg = LINEAR[g]!;
  const lb = LINEAR[b]!;
  const x = (0.4124 * lr + 0.3576 * lg + 0.1805 * lb) / 0.95047;
  const y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
  const z = (0.0193 * lr + 0.1192 * lg + 0.9505 * lb) / 1.08883;
  const fx = labF(x);
  const fy = labF(y);
  const fz = labF(z);
  return { l: 116 * fy - 16, a: 500 * (fx - fy), b: 200 * (fy - fz) };
}

/** Not symmetric: `pixel` (colour 1) gives the chroma weights. */
export function cie94Distance(pixel: Lab, reference: Lab): number {
  const deltaL = pixel.l - reference.l;
  const c1 = Math.sqrt(pixel.a * pixel.a + pixel.b * pixel.b);
  const c2 = Math.sqrt(reference.a * reference.a + reference.b * reference.b);
  const deltaC = c1 - c2;
  const deltaA = pixel.a - reference.a;
  const deltaB = pixel.b - reference.b;
  const deltaHSquared = deltaA * deltaA + deltaB * deltaB - deltaC * deltaC;
  const deltaH = deltaHSquared < 0 ? 0 : Math.sqrt(deltaHSquared);
  const termC = deltaC / (1 + 0.045 * c1);
  const termH = deltaH / (1 + 0.015 * c1);
  return Math.sqrt(deltaL * deltaL + termC * termC + termH * termH);
}
