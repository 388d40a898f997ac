// The interface's own OCR service for the live preview: a pool of Tesseract
// workers (tesseract.js) behind one job queue; each job goes to the next free
// worker. Worker script, engine and English data are the application's own
// files under ocr/ (see ocr-assets.ts), never a network host. Interface thread;
// the recognitions run on the workers.
import { createScheduler, createWorker, OEM, type Scheduler } from 'tesseract.js';
import { log } from '../log';
import { telemetry } from '../telemetry';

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
          if (parameters) await worker.setParameters(parameters);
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

  /** Recognises the text of an RGBA image on the next free worker. */
  async recognize(image: RgbaImageLike): Promise<string> {
    const scheduler = this.#scheduler;
    if (!scheduler || this.#workerCount === 0) throw new Error('the OCR service is not ready');
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const pixels = new Uint8ClampedArray(image.data.buffer as ArrayBuffer, image.data.byteOffset, image.width * image.height * 4);
    canvas.getContext('2d')!.putImageData(new ImageData(pixels, image.width, image.height), 0, 0);
    const result = await scheduler.addJob('recognize', canvas);
    return result.data.text;
  }

  async terminate(): Promise<void> {
    await this.#scheduler?.terminate();
    this.#scheduler = null;
    this.#workerCount = 0;
    this.#starting = null;
  }
}
