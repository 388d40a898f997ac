import { afterEach, describe, expect, it } from 'vitest';
import { buildJobRequest } from './jobRequest';
import { processingBounds } from './processingRegion';
import { templateTriggerJson } from './gameConfig';
import { triggerFromJson } from './trigger';
import { captureLog, type CapturedLog } from '../testing/logCapture';
import type { Input } from './inputs/input';

const hd: Input = { path: '/v/a.mp4', metadata: { duration: 60, videoWidth: 1920, videoHeight: 1080 } };
const unknownSize: Input = { path: '/v/b.mp4' };

let logs: CapturedLog;
afterEach(() => logs?.stop());

function request(triggers: object[], input: Input = hd) {
  logs?.stop();
  logs = captureLog();
  return buildJobRequest(input, triggers.map((t) => triggerFromJson(t)), '/out/', 2, false);
}

describe('buildJobRequest', () => {
  it('builds the request with keys in declaration order', () => {
    const req = request([templateTriggerJson()]);
    expect(JSON.stringify(req)).toBe(
      JSON.stringify({
        inputVideo: '/v/a.mp4',
        outputFolder: '/out/',
        videoWidth: 1920,
        videoHeight: 1080,
        samplesPerSecond: 2,
        triggers: [
          {
            id: 'custom-trigger',
            ai: 'tesseract',
            modelDir: '',
            matchesRequired: 1,
            cropFunction: { x: 960, y: 540, width: 192, height: 108, xPercent: 50, yPercent: 50, widthPercent: 10, heightPercent: 10 },
            filters: [{ r: 255, g: 255, b: 255, threshold: 42 }],
            parser: { _type: 'regex', regex: '(?ims)TEXT' },
            children: [],
            debug: false,
          },
        ],
        saveScreenshots: false,
        fastDecode: true,
      }),
    );
  });

  it.each([
    ['bottom-anchored percent crop', { y: 18, yUnit: '%', yAnchor: 'bottom', height: 5.5, heightUnit: '%' }, hd,
      { y: 885, height: 59, yPercent: 82, heightPercent: 5.5, xPercent: 0, widthPercent: 100 }],
    ['pixel height 54 on 1080', { height: 54, heightUnit: 'px' }, hd, { height: 54, heightPercent: 5 }],
    ['right-anchored percent', { x: 30, xUnit: '%', xAnchor: 'right', width: 30, widthUnit: '%' }, hd, { x: 1344, xPercent: 70, widthPercent: 30 }],
    ['right-anchored pixels', { x: 480, xAnchor: 'right', width: 480, widthUnit: 'px' }, hd, { x: 1440, xPercent: 75, widthPercent: 25 }],
    ['percent crop without metadata: pixel fields 0', { x: 10, xUnit: '%', y: 20, yUnit: '%' }, unknownSize,
      { x: 0, y: 0, width: 0, height: 0, xPercent: 10, yPercent: 20, widthPercent: 100, heightPercent: 100 }],
  ])('%s', (_name, crop, input, expected) => {
    const entry = request([{ id: 't', ai: { type: 'ocr' }, cropFunction: crop }], input).triggers[0]!;
    for (const [key, value] of Object.entries(expected)) {
      expect(entry.cropFunction[key as keyof typeof entry.cropFunction], key).toBeCloseTo(value, 9);
    }
  });

  it('a pixel crop reaches processing as exactly its pixels, on every row and column of common frame sizes', () => {
    const wrong: string[] = [];
    for (const [W, H] of [[1920, 1080], [1280, 720], [640, 360], [2560, 1440], [3840, 2160], [854, 480]]) {
      const input: Input = { path: '/v/a.mp4', metadata: { duration: 60, videoWidth: W!, videoHeight: H! } };
      const triggers = [];
      for (let p = 0; p < Math.max(W!, H!); p += 1) {
        const x = p % W!, y = p % H!;
        const width = 1 + ((p * 7) % (W! - x)), height = 1 + ((p * 13) % (H! - y));
        triggers.push({ id: `${x},${y},${width},${height}`, ai: { type: 'ocr' },
          cropFunction: { x, xUnit: 'px', y, yUnit: 'px', width, widthUnit: 'px', height, heightUnit: 'px' } });
      }
      for (const entry of request(triggers, input).triggers) {
        const c = entry.cropFunction;
        const cut = processingBounds({ left: c.xPercent, top: c.yPercent, width: c.widthPercent, height: c.heightPercent }, W!, H!);
        const [x, y, width, height] = entry.id.split(',').map(Number) as [number, number, number, number];
        const expected = { x1: x, y1: y, x2: Math.min(x + width, W! - 1), y2: Math.min(y + height, H! - 1) };
        if (JSON.stringify(cut) !== JSON.stringify(expected)) {
          wrong.push(`${W}x${H} ${entry.id}: ${JSON.stringify(cut)}`);
        }
      }
    }
    expect(wrong.slice(0, 5)).toEqual([]);
  });

  it.each([
    ['113 px down a 1080-line frame is row 113', { x: 5, xUnit: 'px', y: 113, yUnit: 'px', width: 36, widthUnit: 'px', height: 40, heightUnit: 'px' },
      { x1: 5, y1: 113, x2: 41, y2: 153 }],
    ['anchored right and bottom', { x: 1915, xUnit: 'px', xAnchor: 'right', width: 71, widthUnit: 'px', y: 1041, yUnit: 'px', yAnchor: 'bottom', height: 131, heightUnit: 'px' },
      { x1: 5, y1: 39, x2: 76, y2: 170 }],
  ])('a pixel crop: %s', (_name, crop, expected) => {
    const c = request([{ id: 't', ai: { type: 'ocr' }, cropFunction: crop }]).triggers[0]!.cropFunction;
    expect(processingBounds({ left: c.xPercent, top: c.yPercent, width: c.widthPercent, height: c.heightPercent }, 1920, 1080)).toEqual(expected);
  });

  it('zero pixel offsets convert without the size (the whole-frame default)', () => {
    const entry = request([{ id: 't', ai: { type: 'ocr' } }, { id: 'r', ai: { type: 'ocr' }, cropFunction: { xAnchor: 'right', yAnchor: 'bottom', width: 0, widthUnit: 'px' } }], unknownSize).triggers;
    expect(entry.map((t) => [t.cropFunction.xPercent, t.cropFunction.yPercent, t.cropFunction.widthPercent, t.cropFunction.heightPercent])).toEqual([
      [0, 0, 100, 100],
      [100, 100, 0, 100],
    ]);
  });

  it.each([
    ['x', { x: 5 }],
    ['y', { y: 5 }],
    ['width', { widthUnit: 'px' }],
    ['height', { heightUnit: 'px' }],
  ])('a pixel %s on an input of unknown size fails', (field, crop) => {
    expect(() => request([{ id: 't', ai: { type: 'ocr' }, cropFunction: crop }], unknownSize)).toThrow(`Cannot convert ${field} to percent`);
  });

  it('sends recognizers, filters and parsers as the backend reads them', () => {
    const req = request([
      { id: 'tf', ai: { type: 'tensorflow', modelDir: '/m' }, filters: [{ type: 'threshold', r: 1, g: 2, b: 3, threshold: 4 }], matchesRequired: 3 },
      { id: 'gray', ai: { type: 'ocr' }, filters: [{ type: 'grayscale' }], parser: { type: 'stat-tracker', regex: '\\d+' } },
      { id: 'plain', ai: { type: 'ocr' } },
      { id: 'avg', ai: { type: 'image-average', classifiers: [] } },
      { id: 'base', ai: { type: 'ai' } },
      { id: 'off', ai: { type: 'ocr' }, enabled: false },
    ]);
    expect(req.triggers.map((t) => [t.id, t.ai, t.modelDir, t.matchesRequired, t.filters.length, t.parser._type, t.parser.regex])).toEqual([
      ['tf', 'tensorflow', '/m', 3, 0, 'parser', ''],
      ['gray', 'tesseract', '', 1, 0, 'stat-tracker', '(?ims)\\d+'],
      ['plain', 'tesseract', '', 1, 0, 'parser', ''],
    ]);
    expect(logs.texts('warn')).toEqual([
      '[triggers] Trigger id=avg uses the recognizer "image-average", which processing cannot run; leaving it out',
      '[triggers] Trigger id=base uses the recognizer "ai", which processing cannot run; leaving it out',
    ]);
  });

  it('sends the adaptive threshold with its kind and settings, and the colour threshold as before', () => {
    const req = request([
      { id: 'light', ai: { type: 'ocr' }, filters: [{ type: 'adaptive-threshold', text: 'darker', method: 'otsu', windowPercent: 80, k: 0.25 }] },
      { id: 'defaults', ai: { type: 'ocr' }, filters: [{ type: 'adaptive-threshold' }] },
      { id: 'colour', ai: { type: 'ocr' }, filters: [{ type: 'threshold', r: 1, g: 2, b: 3, threshold: 4 }] },
    ]);
    expect(req.triggers.map((t) => t.filters)).toEqual([
      [{ _type: 'adaptive', text: 'darker', method: 'otsu', windowPercent: 80, k: 0.25 }],
      [{ _type: 'adaptive', text: 'lighter', method: 'sauvola', windowPercent: 100, k: 0.34 }],
      [{ r: 1, g: 2, b: 3, threshold: 4 }],
    ]);
  });

  it('sends taught glyphs inside the OCR hints, leaving out malformed ones; without glyphs the hints are as before', () => {
    const zero = { char: '0', rows: ['###', '#.#', '###'] };
    const req = request([
      { id: 'pixel', ai: { type: 'ocr', characters: '0123456789', layout: 'line', glyphs: [zero, { char: '12', rows: ['#'] }, { char: '1', rows: ['#', '##'] }] } },
      { id: 'only-glyphs', ai: { type: 'ocr', glyphs: [zero] } },
      { id: 'plain', ai: { type: 'ocr', characters: '0123456789', layout: 'line' } },
      { id: 'none', ai: { type: 'ocr' } },
    ]);
    expect(req.triggers.map((t) => t.ocr)).toEqual([
      { characters: '0123456789', layout: 'line', glyphs: [zero] },
      { characters: '', layout: 'auto', glyphs: [zero] },
      { characters: '0123456789', layout: 'line' },
      undefined,
    ]);
  });

  it('links triggers as children of enabled, unlinked targets', () => {
    const req = request([
      { id: 'parent', ai: { type: 'ocr' } },
      { id: 'child', title: 'Child', linkedTo: 'parent', parser: { type: 'regex', regex: 'x' }, matchesRequired: 2 },
      { id: 'off-parent', ai: { type: 'ocr' }, enabled: false },
      { id: 'orphan', linkedTo: 'off-parent' },
      { id: 'grandchild', linkedTo: 'child' },
      { id: 'quiet', linkedTo: 'missing', enabled: false },
    ]);
    expect(req.triggers.map((t) => t.id)).toEqual(['parent']);
    expect(req.triggers[0]!.children).toEqual([{ id: 'child', title: 'Child', parser: { _type: 'regex', regex: '(?ims)x' }, matchesRequired: 2 }]);
    expect(logs.texts('warn')).toEqual([
      '[triggers] Trigger id=orphan is linked to unknown trigger id=off-parent',
      '[triggers] Trigger id=grandchild is linked to unknown trigger id=child',
    ]);
  });
});
