// The interface's own OCR service for the live preview: a pool of Tesseract
// workers (tesseract.js) behind one job queue; each job goes to the next free
// worker. Worker script, engine and English data are the application's own
// files under ocr/ (see ocr-assets.ts), never a network host. Interface thread;
// the recognitions run on the workers.
import { createScheduler, createWorker, OEM, PSM, type RecognizeOptions, type Scheduler } from 'tesseract.js';
import { log } from '../../support/log';
import { telemetry } from '../../support/telemetry';
import type { RecognitionHints, TextLayout } from '../../domain';

/** Processing's white border around a region, in pixels. */
const MARGIN = 32;
/** Processing tells the engine its images are at 96 dots per inch (an image
 *  without a resolution is otherwise taken as 70). */
const PROCESSING_PARAMETERS: Record<string, string> = { user_defined_dpi: '96' };

/** Page segmentation per layout, as processing sets it; "auto" keeps the engine's own mode. */
const PAGE_SEGMENTATION: Record<Exclude<TextLayout, 'auto'>, PSM> = {
  line: PSM.SINGLE_LINE,
  word: PSM.SINGLE_WORD,
  block: PSM.SINGLE_BLOCK,
};

/** The engine parameters one recognition sets for `hints`. The worker saves its
 *  parameters before a job that sets any and restores them after it, so hints
 *  never reach the next job on the same worker. */
export function hintParameters(hints: RecognitionHints | undefined): Record<string, string> {
  if (!hints) return {};
  const parameters: Record<string, string> = { tessedit_char_whitelist: hints.characters };
  if (hints.layout !== 'auto') parameters.tessedit_pageseg_mode = PAGE_SEGMENTATION[hints.layout];
  return parameters;
}

/** An RGBA image, 4 bytes per pixel, rows without gaps. */
export interface RgbaImageLike {
  width: number;
  height: number;
  data: Uint8ClampedArray | Uint8Array;
}

export interface OcrServiceOptions {
  /** Folder URL holding worker.min.js, core/ and lang/ (default: ocr/ beside the page). */
  base?: string;
  workers?: number;
  /** Extra engine parameters, applied to every worker. */
  parameters?: Record<string, string>;
}

export class InterfaceOcrService {
  #scheduler: Scheduler | null = null;
  #starting: Promise<void> | null = null;
  #workerCount = 0;

  /** Workers that started. */
  get workerCount(): number {
    return this.#workerCount;
  }

  get ready(): boolean {
    return this.#scheduler !== null && this.#workerCount > 0;
  }

  /** Starts the workers once; later calls return the same start. */
  initTesseract(options: OcrServiceOptions = {}): Promise<void> {
    this.#starting ??= this.#start(options);
    return this.#starting;
  }

  async #start({ base, workers = 2, parameters }: OcrServiceOptions): Promise<void> {
    const root = new URL(base ?? 'ocr/', document.baseURI).href;
    const scheduler = createScheduler();
    log.info('[tesseract] Initializing Tesseract...');
    const made = await Promise.all(
      Array.from({ length: workers }, async () => {
        try {
          const worker = await createWorker('eng', OEM.LSTM_ONLY, {
            workerPath: root + 'worker.min.js',
            corePath: root + 'core',
            langPath: root + 'lang',
            gzip: false,
            cacheMethod: 'none',
            workerBlobURL: false,
            errorHandler: (error: unknown) => {
              log.error('[tesseract] Encountered an error inside a Tesseract worker');
              log.error(error);
            },
          });
          await worker.setParameters({ ...PROCESSING_PARAMETERS, ...parameters });
          scheduler.addWorker(worker);
          return true;
        } catch (error) {
          log.error('[tesseract] Failed to create worker');
          log.error(error);
          telemetry().captureException(error, { area: 'tesseract' });
          return false;
        }
      }),
    );
    this.#workerCount = made.filter(Boolean).length;
    this.#scheduler = scheduler;
    log.info(`[tesseract] ${workers} Tesseract worker${workers === 1 ? '' : 's'} I N I T I A L I Z E D \u2714\uFE0F`);
  }

  /** Recognises the text of an RGBA image on the next free worker, with
   *  `hints` (optional) applied to this recognition only. */
  async recognize(image: RgbaImageLike, hints?: RecognitionHints): Promise<string> {
    const scheduler = this.#scheduler;
    if (!scheduler || this.#workerCount === 0) throw new Error('the OCR service is not ready');
    if (image.width === 0 || image.height === 0) return '';
    // Inside a white margin, as processing hands its regions to the engine: text
    // that touches the region's edges is read as it is there.
    const canvas = document.createElement('canvas');
    canvas.width = image.width + 2 * MARGIN;
    canvas.height = image.height + 2 * MARGIN;
    const context = canvas.getContext('2d')!;
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    const pixels = new Uint8ClampedArray(image.data.buffer as ArrayBuffer, image.data.byteOffset, image.width * image.height * 4);
    context.putImageData(new ImageData(pixels, image.width, image.height), MARGIN, MARGIN);
    // tesseract.js passes engine parameters given with a job through to the engine
    // for that job alone; its typings only list its own options.
    const options = hintParameters(hints) as Partial<RecognizeOptions>;
    const result = await scheduler.addJob('recognize', canvas, options);
    return result.data.text;
  }

  async terminate(): Promise<void> {
    await this.#scheduler?.terminate();
    this.#scheduler = null;
    this.#workerCount = 0;
    this.#starting = null;
  }
}
