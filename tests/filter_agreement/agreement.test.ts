// What the live preview shows is what processing reads: the interface's crop,
// enlargement of small regions and threshold filter give the same pixels as the
// OCR trigger's own preparation (run through quilldrake-filter-probe) for the
// same frame, region and colour.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildJobRequest, ensureMinSize, MIN_TEXT_SIDE, ThresholdFilter, triggerFromJson, type RgbaImage, type Trigger } from '../../ui/src/domain';

const BIN = resolve(process.env.QUILL_BIN_DIR ?? resolve(import.meta.dirname, '../../build/release/bin'));
const PROBE = join(BIN, 'quilldrake-filter-probe');
const FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
const W = 640;
const H = 360;

let dir: string;
let frame: RgbaImage;

/** Text in four colours over a noisy two-colour gradient, as one RGBA frame. */
function generateFrame(path: string): RgbaImage {
  const text = (words: string, colour: string, size: number, x: number, y: number) =>
    `drawtext=fontfile=${FONT}:text='${words}':fontcolor=${colour}:fontsize=${size}:x=${x}:y=${y}`;
  const graph = [
    `gradients=s=${W}x${H}:c0=0x203060:c1=0xa04020:n=2:x0=0:y0=0:x1=${W}:y1=${H}:d=1`,
    'format=gbrp',
    'noise=alls=40:allf=u',
    'format=rgb24',
    text('ELIMINATED', 'white', 40, 30, 30),
    text('KNOCKED 42', '0xffdc00', 36, 30, 130),
    text('SCORE 57', '0xe03030', 32, 360, 230),
    text('x7', '0x40ff80', 14, 600, 340),
  ].join(',');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', graph, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgba', path], {
    timeout: 30_000,
  });
  const data = new Uint8ClampedArray(readFileSync(path));
  expect(data.length).toBe(W * H * 4);
  return { width: W, height: H, data };
}

function readRaw(path: string, size: { width: number; height: number }): RgbaImage {
  return { ...size, data: new Uint8ClampedArray(readFileSync(path)) };
}

interface Case {
  name: string;
  /** left, top, width, height in percent, or a crop area as a configuration holds it */
  crop: [number, number, number, number] | Record<string, unknown>;
  colour: [number, number, number] | 'sampled';
  threshold: number;
}

/** The region in percent as processing receives it: through the job request. */
function requestCrop(trigger: Trigger): number[] {
  const input = { path: '/v.mp4', metadata: { duration: 1, videoWidth: W, videoHeight: H } };
  const crop = buildJobRequest(input, [trigger], '/out/', 2, false).triggers[0]!.cropFunction;
  return [crop.xPercent, crop.yPercent, crop.widthPercent, crop.heightPercent];
}

/** Runs the probe; returns its crop, enlarged crop and filtered images. */
function probe(c: Case, crop: number[], colour: [number, number, number]) {
  const out = join(dir, `${c.name}.out`);
  const cropOut = join(dir, `${c.name}.crop`);
  const resizedOut = join(dir, `${c.name}.resized`);
  const args = ['--frame', join(dir, 'frame.rgba'), '--size', `${W}x${H}`, '--crop', crop.join(','), '--colour', colour.join(','),
    '--threshold', String(c.threshold), '--out', out, '--crop-out', cropOut, '--resized-out', resizedOut];
  const sizes = JSON.parse(execFileSync(PROBE, args, { encoding: 'utf8', timeout: 30_000 }));
  return { crop: readRaw(cropOut, sizes.crop), resized: readRaw(resizedOut, sizes.resized), filtered: readRaw(out, sizes.out) };
}

/** Positions whose red, green or blue differ (alpha is not compared: processing makes it opaque). */
function differences(a: RgbaImage, b: RgbaImage): string[] {
  if (a.width !== b.width || a.height !== b.height) return [`size ${a.width}x${a.height} against ${b.width}x${b.height}`];
  const found: string[] = [];
  for (let i = 0; i < a.data.length && found.length < 5; i += 4) {
    if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) {
      const p = i / 4;
      found.push(`(${p % a.width}, ${Math.floor(p / a.width)}): ${a.data.slice(i, i + 3)} against ${b.data.slice(i, i + 3)}`);
    }
  }
  return found;
}

const CASES: Case[] = [
  { name: 'white notice', crop: [4, 6, 50, 16], colour: [255, 255, 255], threshold: 30 },
  { name: 'yellow notice', crop: [3.5, 34.5, 52.25, 14.75], colour: [255, 220, 0], threshold: 25 },
  { name: 'red score', crop: [55.3, 62.2, 33.33, 12.7], colour: [224, 48, 48], threshold: 40 },
  { name: 'noise colour, tight threshold', crop: [20, 20, 60, 60], colour: 'sampled', threshold: 12 },
  { name: 'region reaching the frame edge', crop: [90, 88, 10, 12], colour: [64, 255, 128], threshold: 35 },
  { name: 'whole frame', crop: [0, 0, 100, 100], colour: [255, 255, 255], threshold: 60 },
  { name: 'threshold 0: all white', crop: [4, 6, 50, 16], colour: [255, 255, 255], threshold: 0 },
  { name: 'pixel units anchored right and bottom', crop: { x: 290, xUnit: 'px', xAnchor: 'right', y: 140, yAnchor: 'bottom', width: 185, widthUnit: 'px', height: 40, heightUnit: 'px' }, colour: [224, 48, 48], threshold: 40 },
  { name: 'small region, enlarged by processing', crop: [93.5, 93, 4, 5], colour: [64, 255, 128], threshold: 35 },
  { name: 'low strip, enlarged', crop: [4, 9, 45, 6], colour: [255, 255, 255], threshold: 30 },
  { name: 'narrow column, enlarged', crop: [60, 60, 3, 30], colour: [224, 48, 48], threshold: 40 },
  { name: 'tiny region, enlarged both ways', crop: [56, 64, 2.5, 4], colour: [224, 48, 48], threshold: 40 },
];

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'quill-filter-agreement-'));
  frame = generateFrame(join(dir, 'frame.rgba'));
});
afterAll(() => rmSync(dir, { recursive: true, force: true }));

describe('the preview and processing prepare a region alike', () => {
  it.each(CASES)('$name', (c) => {
    // A colour of the noise itself puts many pixels right at the threshold.
    const at = (W * Math.round(H / 2) + Math.round(W / 3)) * 4;
    const colour = c.colour === 'sampled' ? ([frame.data[at]!, frame.data[at + 1]!, frame.data[at + 2]!] as [number, number, number]) : c.colour;
    const area = Array.isArray(c.crop)
      ? { x: c.crop[0], xUnit: '%', y: c.crop[1], yUnit: '%', width: c.crop[2], widthUnit: '%', height: c.crop[3], heightUnit: '%' }
      : c.crop;
    const trigger = triggerFromJson({
      id: c.name,
      cropFunction: area,
      filters: [{ type: 'threshold', r: colour[0], g: colour[1], b: colour[2], threshold: c.threshold }],
      ai: { type: 'ocr' },
    });
    const backend = probe(c, requestCrop(trigger), colour);
    trigger.crop(frame);
    expect(differences(trigger.cropImage, backend.crop), 'crop').toEqual([]);
    expect(differences(ensureMinSize(trigger.cropImage, MIN_TEXT_SIDE), backend.resized), 'enlargement').toEqual([]);

    // The same filter on the same pixels (the enlarged region where processing enlarges).
    const filtered: RgbaImage = { ...backend.resized, data: new Uint8ClampedArray(backend.resized.data) };
    (trigger.filters[0] as ThresholdFilter).apply(filtered);
    expect(differences(filtered, backend.filtered), 'filter').toEqual([]);

    const enlarged = backend.resized.width !== backend.crop.width || backend.resized.height !== backend.crop.height;
    expect(enlarged).toBe(c.name.includes('enlarged'));
    trigger.filter();
    expect(differences(trigger.filteredImage, backend.filtered), 'preview').toEqual([]);
    // Both colours occur, so the comparison says something (except at threshold 0).
    const blacks = backend.filtered.data.filter((v, i) => i % 4 === 0 && v === 0).length;
    if (c.threshold > 0) expect(blacks).toBeGreaterThan(0);
    else expect(blacks).toBe(0);
  });
});

describe('a pixel crop reaches processing exactly', () => {
  const FW = 1920;
  const FH = 1080;

  /** A frame whose every pixel names its own column and row: R, G the low bytes, B the high bits. */
  function coordinateFrame(path: string) {
    const data = Buffer.alloc(FW * FH * 4);
    for (let y = 0; y < FH; y++) {
      for (let x = 0; x < FW; x++) {
        const i = (y * FW + x) * 4;
        data[i] = x & 255;
        data[i + 1] = y & 255;
        data[i + 2] = ((x >> 8) << 4) | (y >> 8);
        data[i + 3] = 255;
      }
    }
    writeFileSync(path, data);
  }

  it.each([
    ['100 px down', { x: 0, xUnit: 'px', y: 100, yUnit: 'px', width: 300, widthUnit: 'px', height: 40, heightUnit: 'px' }, [0, 100, 300, 40]],
    ['rows and columns the plain quotient misses', { x: 5, xUnit: 'px', y: 113, yUnit: 'px', width: 36, widthUnit: 'px', height: 40, heightUnit: 'px' }, [5, 113, 36, 40]],
    ['anchored right and bottom', { x: 1915, xUnit: 'px', xAnchor: 'right', width: 71, widthUnit: 'px', y: 1041, yUnit: 'px', yAnchor: 'bottom', height: 131, heightUnit: 'px' }, [5, 39, 71, 131]],
  ])('%s', (name, cropFunction, [x, y, width, height]) => {
    const framePath = join(dir, 'coordinates.rgba');
    if (!existsSync(framePath)) coordinateFrame(framePath);
    const trigger = triggerFromJson({ id: name, cropFunction, ai: { type: 'ocr' } });
    const input = { path: '/v.mp4', metadata: { duration: 1, videoWidth: FW, videoHeight: FH } };
    const c = buildJobRequest(input, [trigger], '/out/', 2, false).triggers[0]!.cropFunction;
    const cropOut = join(dir, 'coordinates.crop');
    const args = ['--frame', framePath, '--size', `${FW}x${FH}`, '--crop', [c.xPercent, c.yPercent, c.widthPercent, c.heightPercent].join(','),
      '--out', join(dir, 'coordinates.out'), '--crop-out', cropOut];
    const sizes = JSON.parse(execFileSync(PROBE, args, { encoding: 'utf8', timeout: 30_000 }));
    const first = readFileSync(cropOut).subarray(0, 3);
    const origin = [first[0]! | ((first[2]! >> 4) << 8), first[1]! | ((first[2]! & 15) << 8)];
    expect([...origin, sizes.crop.width, sizes.crop.height]).toEqual([x, y, width, height]);
  });
});
