// Build step: the interface OCR service's files go into the built interface
// under ocr/ (tesseract.js worker, the LSTM engine cores, Debian's English
// data), so the application never loads them from a network host.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

const require = createRequire(import.meta.url);
const TESSDATA = process.env.QUILL_TESSDATA ?? '/usr/share/tesseract-ocr/5/tessdata';
const CORES = ['tesseract-core-lstm.wasm.js', 'tesseract-core-simd-lstm.wasm.js', 'tesseract-core-relaxedsimd-lstm.wasm.js'];

export function ocrAssets(): Plugin {
  return {
    name: 'quill-ocr-assets',
    apply: 'build',
    generateBundle() {
      const worker = join(dirname(require.resolve('tesseract.js/package.json')), 'dist/worker.min.js');
      const core = dirname(require.resolve('tesseract.js-core/package.json'));
      this.emitFile({ type: 'asset', fileName: 'ocr/worker.min.js', source: readFileSync(worker) });
      for (const file of CORES) this.emitFile({ type: 'asset', fileName: `ocr/core/${file}`, source: readFileSync(join(core, file)) });
      const eng = join(TESSDATA, 'eng.traineddata');
      if (existsSync(eng)) this.emitFile({ type: 'asset', fileName: 'ocr/lang/eng.traineddata', source: readFileSync(eng) });
      else this.warn(`no ${eng}: the interface OCR service will fail to start (install tesseract-ocr-eng)`);
    },
  };
}
