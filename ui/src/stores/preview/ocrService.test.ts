import { describe, expect, it } from 'vitest';
import { hintParameters } from './ocrService';

describe('hint parameters of a preview recognition', () => {
  // The page segmentation modes are the engine's numbers that processing sets
  // for the same layouts: one line 7, one word 8, block 6; auto keeps the engine's.
  it.each([
    ['no hints', undefined, {}],
    ['characters only', { characters: '0123456789', layout: 'auto' }, { tessedit_char_whitelist: '0123456789' }],
    ['one line', { characters: '', layout: 'line' }, { tessedit_char_whitelist: '', tessedit_pageseg_mode: '7' }],
    ['one word', { characters: 'KILD', layout: 'word' }, { tessedit_char_whitelist: 'KILD', tessedit_pageseg_mode: '8' }],
    ['block', { characters: '', layout: 'block' }, { tessedit_char_whitelist: '', tessedit_pageseg_mode: '6' }],
  ] as const)('%s', (_name, hints, parameters) => {
    expect(hintParameters(hints)).toEqual(parameters);
  });
});
