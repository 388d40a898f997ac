// Processing enlarges a text region narrower or lower than 32 pixels before its
// filters (Lanczos-3, aspect kept), so the engine gets enough pixels per glyph.
// The preview does the same with the same arithmetic: 64-bit weights stored as
// 32-bit floats, 32-bit float sums, rounding half up, so its filtered image is
// the one processing reads.
import { makeImage, type RgbaImage } from './image';

/** The smallest side processing hands to the text engine. */
export const MIN_TEXT_SIDE = 32;

const RADIUS = 3;
const f32 = Math.fround;

function sinc(x: number): number {
  if (x === 0) return 1;
  const piX = Math.PI * x;
  return Math.sin(piX) / piX;
}

function lanczos3(x: number): number {
  return Math.abs(x) >= RADIUS ? 0 : sinc(x) * sinc(x / RADIUS);
}

/** Per output index: the first source index and the normalised weights of the consecutive sources it reads. */
function axisTaps(inSize: number, outSize: number) {
  const first = new Uint32Array(outSize);
  const offset = new Uint32Array(outSize + 1);
  const weights: number[] = [];
  const ratio = inSize / outSize;
  const scale = Math.max(1, ratio);
  const support = RADIUS * scale;
  for (let o = 0; o < outSize; o++) {
    const center = (o + 0.5) * ratio;
    const left = Math.min(Math.max(Math.floor(center - support), 0), inSize - 1);
    const right = Math.min(Math.max(Math.ceil(center + support), left + 1), inSize);
    const raw: number[] = [];
    let sum = 0;
    for (let i = left; i < right; i++) {
      const w = lanczos3((i + 0.5 - center) / scale);
      raw.push(w);
      sum += w;
    }
    first[o] = left;
    offset[o] = weights.length;
    if (sum === 0) {
      raw.fill(0);
      raw[Math.min(Math.max(Math.trunc(center), left), right - 1) - left] = 1;
      sum = 1;
    }
    for (const w of raw) weights.push(f32(w / sum));
  }
  offset[outSize] = weights.length;
  return { first, offset, weights: Float32Array.from(weights) };
}

function toByte(value: number): number {
  return Math.trunc(f32(Math.min(Math.max(value, 0), 255) + 0.5));
}

/** Separable Lanczos-3 resampling of all four channels. */
export function resizeLanczos(image: RgbaImage, width: number, height: number): RgbaImage {
  const out = makeImage(width, height);
  if (width === 0 || height === 0 || image.width === 0 || image.height === 0) return out;
  if (width === image.width && height === image.height) {
    out.data.set(image.data);
    return out;
  }
  let rows: Float32Array;
  if (width !== image.width) {
    rows = new Float32Array(width * image.height * 4);
    const taps = axisTaps(image.width, width);
    for (let y = 0; y < image.height; y++) {
      for (let o = 0; o < width; o++) {
        let px = (y * image.width + taps.first[o]!) * 4;
        let r = 0;
        let g = 0;
        let b = 0;
        let a = 0;
        for (let k = taps.offset[o]!; k < taps.offset[o + 1]!; k++, px += 4) {
          const w = taps.weights[k]!;
          r = f32(r + f32(w * image.data[px]!));
          g = f32(g + f32(w * image.data[px + 1]!));
          b = f32(b + f32(w * image.data[px + 2]!));
          a = f32(a + f32(w * image.data[px + 3]!));
        }
        const at = (y * width + o) * 4;
        rows[at] = r;
        rows[at + 1] = g;
        rows[at + 2] = b;
        rows[at + 3] = a;
      }
    }
  } else {
    rows = Float32Array.from(image.data);
  }
  if (height === image.height) {
    for (let i = 0; i < rows.length; i++) out.data[i] = toByte(rows[i]!);
    return out;
  }
  const rowValues = width * 4;
  const taps = axisTaps(image.height, height);
  const sum = new Float32Array(rowValues);
  for (let o = 0; o < height; o++) {
    sum.fill(0);
    let from = taps.first[o]! * rowValues;
    for (let k = taps.offset[o]!; k < taps.offset[o + 1]!; k++, from += rowValues) {
      const w = taps.weights[k]!;
      for (let i = 0; i < rowValues; i++) sum[i] = f32(sum[i]! + f32(w * rows[from + i]!));
    }
    for (let i = 0; i < rowValues; i++) out.data[o * rowValues + i] = toByte(sum[i]!);
  }
  return out;
}

/** Scaled up (aspect kept, never down) until both sides reach `minSide`, with
 *  processing's 32-bit float steps: the width first, then the height. The image
 *  itself when both sides already do. */
export function ensureMinSize(image: RgbaImage, minSide: number): RgbaImage {
  if (image.width === 0 || image.height === 0) return image;
  let w = image.width;
  let h = image.height;
  const m = f32(minSide);
  const scaleUntil = (side: number) => {
    const s = f32(m / f32(side));
    const newW = f32(f32(w) * s);
    const newH = f32(f32(h) * s);
    w = newW > 0 ? Math.min(Math.trunc(newW), 4294967295) : 0;
    h = newH > 0 ? Math.min(Math.trunc(newH), 4294967295) : 0;
  };
  if (w < minSide) scaleUntil(w);
  if (h < minSide) scaleUntil(h);
  return w === image.width && h === image.height ? image : resizeLanczos(image, w, h);
}
