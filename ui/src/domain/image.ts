// The RGBA working image of the interface's own recognisers (the live preview):
// row-major from the top-left, 4 bytes per pixel, no row padding.
export interface RgbaImage {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export function emptyImage(): RgbaImage {
  return { width: 0, height: 0, data: new Uint8ClampedArray(0) };
}

export function makeImage(width: number, height: number): RgbaImage {
  return { width, height, data: new Uint8ClampedArray(width * height * 4) };
}
