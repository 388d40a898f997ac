import { describe, expect, it } from 'vitest';
import { Filter, GLYPHS_PER_CHARACTER, isGlyph, mergeGlyphs, RegexParser, StatTrackerParser, TensorflowAI, ThresholdFilter } from './kinds';
import { computeCropRect, cropAreaFromJson } from './cropArea';
import { templateTriggerJson } from './gameConfig';
import { rebuiltTrigger, triggerFromJson, triggerToJson } from './trigger';
import { makeImage } from './image';

describe('trigger JSON', () => {
  it('fills defaults for a trigger with only an id and writes the eleven standard keys', () => {
    const trigger = triggerFromJson({ id: 'k' });
    expect(triggerToJson(trigger)).toEqual({
      title: '',
      id: 'k',
      debug: false,
      enabled: true,
      runForever: false,
      secondsBefore: 2.5,
      secondsAfter: 2.5,
      cropFunction: {
        yAnchor: 'top',
        xAnchor: 'left',
        x: 0,
        y: 0,
        xUnit: 'px',
        yUnit: 'px',
        width: 100,
        height: 100,
        widthUnit: '%',
        heightUnit: '%',
      },
      filters: [],
      ai: { type: 'ai' },
      parser: { type: 'parser' },
    });
    expect(Object.keys(triggerToJson(trigger))).toHaveLength(11);
  });

  it('writes keys in fixed order, further keys in read order, and round-trips unchanged', () => {
    const json = {
      zeta: 1,
      matchesRequired: 2,
      parser: { regex: '\\d+', clipCondition: { when: 'stat-increases-by', value: 1 }, type: 'stat-tracker', note: 'n' },
      id: 'score',
      linkedTo: 'other',
      cropFunction: { heightUnit: 'px', height: 40, custom: true, x: 5, xAnchor: 'right' },
      filters: [{ threshold: 30, type: 'threshold', r: 1, g: 2, b: 3, title: 't', extraKey: [1] }],
      ai: { modelDir: '/m', type: 'tensorflow' },
      title: 'Score',
    };
    const written = triggerToJson(triggerFromJson(json));
    expect(Object.keys(written)).toEqual([
      'title', 'id', 'debug', 'enabled', 'runForever', 'secondsBefore', 'secondsAfter',
      'cropFunction', 'filters', 'ai', 'parser', 'zeta', 'matchesRequired', 'linkedTo',
    ]);
    expect(Object.keys(written.cropFunction as object)).toEqual([
      'yAnchor', 'xAnchor', 'x', 'y', 'xUnit', 'yUnit', 'width', 'height', 'widthUnit', 'heightUnit', 'custom',
    ]);
    expect(JSON.stringify((written.filters as unknown[])[0])).toBe(
      '{"type":"threshold","title":"t","r":1,"g":2,"b":3,"threshold":30,"extraKey":[1]}',
    );
    expect(JSON.stringify(written.ai)).toBe('{"type":"tensorflow","modelDir":"/m"}');
    expect(JSON.stringify(written.parser)).toBe(
      '{"type":"stat-tracker","regex":"\\\\d+","clipCondition":{"when":"stat-increases-by","value":1},"note":"n"}',
    );
    expect(triggerToJson(triggerFromJson(written))).toEqual(written);
    expect(JSON.stringify(triggerToJson(triggerFromJson(written)))).toBe(JSON.stringify(written));
  });

  it('an unknown tag loads as the base kind, keeps its tag in memory, and is written as the base tag', () => {
    const trigger = triggerFromJson({ filters: [{ type: 'sharpen', amount: 3 }], ai: { type: 'lidar' }, parser: { type: 'fuzzy' } });
    const cases = [
      [trigger.filters[0]!, 'sharpen', 'filter'],
      [trigger.ai, 'lidar', 'ai'],
      [trigger.parser, 'fuzzy', 'parser'],
    ] as const;
    for (const [object, read, base] of cases) {
      expect(object.tag).toBe(base);
      expect(object.type).toBe(read);
    }
    expect(trigger.filters[0]).toBeInstanceOf(Filter);
    expect(() => trigger.filters[0]!.apply(makeImage(1, 1))).toThrow('Filter function not implemented');
    const out = triggerToJson(trigger);
    expect(out.filters).toEqual([{ type: 'filter', title: '', amount: 3 }]);
    expect(out.ai).toEqual({ type: 'ai' });
    expect(out.parser).toEqual({ type: 'parser' });
  });

  it('keeps a "__proto__" key as data without touching prototypes', () => {
    const trigger = triggerFromJson(JSON.parse('{"id":"p","__proto__":{"polluted":1},"filters":[{"type":"none","__proto__":{"x":1}}]}'));
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(trigger.filters[0]!.apply).toBeTypeOf('function');
    expect(JSON.stringify(triggerToJson(trigger))).toContain('"__proto__":{"polluted":1}');
  });

  it('rebuilding gives fresh runtime images and the same written form', () => {
    const trigger = triggerFromJson(templateTriggerJson());
    trigger.crop(makeImage(100, 100));
    const rebuilt = rebuiltTrigger(trigger);
    expect(rebuilt.cropImage.width).toBe(0);
    expect(triggerToJson(rebuilt)).toEqual(triggerToJson(trigger));
  });
});

describe('computeCropRect', () => {
  it.each([
    ['template on 1920x1080', templateTriggerJson().cropFunction, 1920, 1080, { x: 960, y: 540, width: 192, height: 108 }],
    ['bottom anchored %', { y: 18, yUnit: '%', yAnchor: 'bottom', height: 5.5, heightUnit: '%' }, 1920, 1080, { x: 0, y: 885.6, width: 1920, height: 59.4 }],
    ['right anchored px', { x: 300, xAnchor: 'right', width: 200, widthUnit: 'px' }, 1280, 720, { x: 980, y: 0, width: 200, height: 720 }],
    ['empty object is the whole frame', {}, 640, 360, { x: 0, y: 0, width: 640, height: 360 }],
  ])('%s', (_name, json, w, h, expected) => {
    const rect = computeCropRect(cropAreaFromJson(json), w, h);
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(rect[key]).toBeCloseTo(expected[key], 9);
  });
});

describe('parsers', () => {
  const regex = (pattern: string) => Object.assign(new RegexParser(), { regex: pattern });
  it.each([
    ['[kK][1iIlL]{1,3}', 'KILL', true],
    ['[kK][1iIlL]{1,3}', 'k1', true],
    ['[kK][1iIlL]{1,3}', 'Kx', false],
    ['elim', 'ENEMY ELIMINATED', true],
    ['', '', true],
  ])('regex %j on %j: %s', (pattern, text, expected) => {
    expect(regex(pattern).parse(text)).toBe(expected);
  });

  it('the base parser matches the empty text', () => {
    expect(triggerFromJson({}).parser.parse('')).toBe(true);
  });

  it('shouldClip follows the clip condition', () => {
    const cases: [string | undefined, number, number | undefined, number, boolean][] = [
      ['stat-increases-by', 1, 3, 4, true],
      ['stat-increases-by', 1, 0, 4, false],
      ['stat-increases-by', 1, NaN, 4, false],
      ['stat-increases-by', 1, undefined, 4, false],
      ['stat-increases-by', 1, 4, 4, false],
      ['stat-decreases-by', 2, 10, 7, true],
      ['stat-decreases-by', 2, 10, 9, false],
      ['stat-decreases-by', 2, 10, 12, false],
      ['stat-decreases-by-exactly', 3, 10, 7, true],
      ['stat-increases-by-exactly', 2, 10, 13, false],
      ['stat-equals', 5, 3, 5, true],
      ['always', 0, 3, 2, true],
      ['never', 0, 3, 9, false],
      ['sideways', 0, 3, 9, false],
      [undefined, 0, 3, 9, false],
    ];
    for (const [when, value, previous, current, expected] of cases) {
      const parser = new StatTrackerParser();
      if (when) parser.clipCondition = { when, value };
      expect(parser.shouldClip(previous, current), `${when} ${previous}->${current}`).toBe(expected);
    }
  });
});

describe('recognize', () => {
  it('OCR without the OCR service fails with the trigger id; with it, remembers text and match', async () => {
    const trigger = triggerFromJson(templateTriggerJson());
    await expect(trigger.recognize()).rejects.toThrow('[custom-trigger] trigger not fully initialized before calling OCR');
    trigger.ocr = { recognize: async () => 'some TEXT here' };
    await expect(trigger.recognize()).resolves.toBe('some TEXT here');
    expect(trigger.recognizedText).toEqual({ text: 'some TEXT here', matched: true });
    await expect(triggerFromJson({ ai: { type: 'ai' } }).recognize()).rejects.toThrow('AI.recognize() function not implemented');
  });

  it('tensorflow is read with its model folder', () => {
    const ai = triggerFromJson({ ai: { type: 'tensorflow', modelDir: 'models/x' } }).ai;
    expect(ai).toBeInstanceOf(TensorflowAI);
    expect((ai as TensorflowAI).modelDir).toBe('models/x');
    expect(triggerFromJson({ filters: [{ type: 'threshold' }] }).filters[0]).toBeInstanceOf(ThresholdFilter);
  });
});

describe('taught glyphs', () => {
  const g = (char: string, ...rows: string[]) => ({ char, rows });
  it.each<[string, unknown, boolean]>([
    ['one character and equal rows of # and .', g('0', '##', '#.'), true],
    ['two characters', g('10', '#'), false],
    ['rows of different lengths', g('1', '#', '##'), false],
    ['another mark than # and .', g('1', '#x'), false],
    ['no rows', g('1'), false],
    ['not an object', '0', false],
  ])('isGlyph: %s', (_name, value, expected) => {
    expect(isGlyph(value)).toBe(expected);
  });

  it('mergeGlyphs keeps one copy of a template and the newest few of each character', () => {
    const zeros = Array.from({ length: GLYPHS_PER_CHARACTER + 1 }, (_, i) => g('0', '#'.repeat(i + 1)));
    const merged = mergeGlyphs([zeros[0]!, g('1', '#')], [g('1', '#'), ...zeros.slice(1)]);
    expect(merged.filter((x) => x.char === '1')).toEqual([g('1', '#')]);
    expect(merged.filter((x) => x.char === '0')).toEqual(zeros.slice(1));
  });
});
