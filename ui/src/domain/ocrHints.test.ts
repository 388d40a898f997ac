import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { buildJobRequest } from './jobRequest';
import { statTrackerTemplateJson, templateTriggerJson } from './gameConfig';
import { OcrAI, type RecognitionHints } from './kinds';
import { triggerFromJson, triggerToJson } from './trigger';
import type { RgbaImage } from './image';
import type { Input } from './inputs/input';

const hd: Input = { path: '/v/a.mp4', metadata: { duration: 60, videoWidth: 1920, videoHeight: 1080 } };
const withAi = (ai: object) => ({ ...templateTriggerJson(), ai });
const requestOf = (json: object) => buildJobRequest(hd, [triggerFromJson(json)], '/out/', 2, false).triggers[0]!;

describe('recognition hints of the "ocr" recognizer', () => {
  it('leave a configuration without them as it was, and keep them in place when set', () => {
    const plain = triggerToJson(triggerFromJson(withAi({ type: 'ocr' })));
    expect(plain.ai).toEqual({ type: 'ocr' });

    const hinted = triggerToJson(triggerFromJson(withAi({ type: 'ocr', note: 'kept', layout: 'line', characters: '0123456789' })));
    expect(JSON.stringify(hinted.ai)).toBe('{"type":"ocr","characters":"0123456789","layout":"line","note":"kept"}');
  });

  it.each([
    ['absent', { type: 'ocr' }, undefined],
    ['characters only', { type: 'ocr', characters: '0123456789' }, { characters: '0123456789', layout: 'auto' }],
    ['layout only', { type: 'ocr', layout: 'word' }, { characters: '', layout: 'word' }],
    ['both', { type: 'ocr', characters: 'KILD', layout: 'block' }, { characters: 'KILD', layout: 'block' }],
    ['an unknown layout is sent as auto', { type: 'ocr', layout: 'diagonal' }, { characters: '', layout: 'auto' }],
  ])('reach the job request as its ocr object: %s', (_name, ai, ocr) => {
    const entry = requestOf(withAi(ai));
    expect(entry.ocr).toEqual(ocr);
    // Absent hints leave the key out altogether: the backend keeps its defaults.
    expect(Object.hasOwn(entry, 'ocr')).toBe(ocr !== undefined);
  });

  it('go to the preview OCR service with each recognition', async () => {
    const seen: (RecognitionHints | undefined)[] = [];
    const service = { recognize: (_image: RgbaImage, hints?: RecognitionHints) => (seen.push(hints), Promise.resolve('7')) };
    const image: RgbaImage = { width: 1, height: 1, data: new Uint8ClampedArray(4) };
    await triggerFromJson(withAi({ type: 'ocr', characters: '0123456789', layout: 'line' }), service).recognize(image);
    await triggerFromJson(withAi({ type: 'ocr' }), service).recognize(image);
    expect(seen).toEqual([{ characters: '0123456789', layout: 'line' }, undefined]);
  });

  it('default to digits on one line for a new stat tracker', () => {
    const trigger = triggerFromJson(statTrackerTemplateJson());
    expect(trigger.ai).toBeInstanceOf(OcrAI);
    expect((trigger.ai as OcrAI).hints).toEqual({ characters: '0123456789', layout: 'line' });
    expect(trigger.parser.tag).toBe('stat-tracker');
    expect(requestOf(statTrackerTemplateJson()).ocr).toEqual({ characters: '0123456789', layout: 'line' });
  });

  it('of the shipped game configurations reach the request where the configuration sets them', () => {
    const shipped = (id: string) => JSON.parse(readFileSync(new URL(`../../../default-configs/${id}.json`, import.meta.url), 'utf8'));
    const request = (id: string) => buildJobRequest(hd, shipped(id).triggers.map((t: object) => triggerFromJson(t)), '/out/', 2, false);
    expect(request('openarena').triggers.map((t) => [t.id, t.ocr])).toEqual([
      ['frag', undefined],
      ['feed', undefined],
      ['score', { characters: '0123456789-', layout: 'auto' }],
    ]);
    expect(request('xboard').triggers.map((t) => [t.id, t.ocr])).toEqual([['capture', { characters: '', layout: 'line' }]]);
  });
});

describe('the games test harness', () => {
  it('sends the shipped and the games configurations exactly as buildJobRequest builds them', async () => {
    const { buildRequest } = await import('../../../tests/games/job_harness.mjs');
    // The games configurations cover filters the shipped ones lack.
    const configs = [
      ['default-configs/openarena.json', 1280, 720],
      ['default-configs/xboard.json', 640, 640],
      ['tests/games/configs/funnyboat.json', 800, 600],
      ['tests/games/configs/seahorse.json', 640, 480],
      ['tests/games/configs/seahorse-glyphs.json', 640, 480],
      ['tests/games/configs/oneisenough.json', 640, 480],
    ] as const;
    for (const [file, width, height] of configs) {
      const id = file.replace(/^.*\/|\.json$/g, '');
      const config = JSON.parse(readFileSync(new URL(`../../../${file}`, import.meta.url), 'utf8'));
      const input: Input = { path: `/games/${id}.mp4`, metadata: { duration: 60, videoWidth: width, videoHeight: height } };
      const built = buildJobRequest(input, config.triggers.map((t: object) => triggerFromJson(t)), '/tmp/', 2, false);
      expect(JSON.stringify(buildRequest(config, { path: input.path, metadata: input.metadata! }))).toBe(JSON.stringify(built));
    }
  });
});
