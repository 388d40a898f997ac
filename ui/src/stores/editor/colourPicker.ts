// Picking the threshold colour from the paused video frame. The frame is copied
// once per pick (at the video's own size); pointer moves only index into that
// copy. A pick ends on Escape (released), a right click, the player starting to
// play, the picker button again, or a click anywhere else, which applies the last
// colour hovered over the video. Interface thread only.
import { makeAutoObservable } from 'mobx';

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

export interface PickerHover {
  /** Pointer position on the page (the overlay follows it). */
  clientX: number;
  clientY: number;
  /** Frame pixel under the pointer, when it is over the video. */
  pixel: { x: number; y: number } | null;
}

/** Frame pixel under a page position, or null outside the video. The scale is
 *  the player's displayed width over the video's width (both axes). */
export function framePixel(
  clientX: number,
  clientY: number,
  box: { left: number; top: number; width: number },
  videoWidth: number,
  videoHeight: number,
): { x: number; y: number } | null {
  const scale = box.width / videoWidth;
  const x = Math.round((clientX - box.left) / scale);
  const y = Math.round((clientY - box.top) / scale);
  return x >= 0 && x < videoWidth && y >= 0 && y < videoHeight ? { x, y } : null;
}

/** The frame shown by `video`, as RGBA pixels at the video's own size. */
export function copyFrame(video: HTMLVideoElement): ImageData {
  const canvas = document.createElement('canvas');
  canvas.width = video.videoWidth;
  canvas.height = video.videoHeight;
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.drawImage(video, 0, 0, canvas.width, canvas.height);
  return context.getImageData(0, 0, canvas.width, canvas.height);
}

export class ColourPicker {
  picking = false;
  hover: PickerHover | null = null;
  /** Last colour hovered over the video during this pick. */
  colour: Rgb | null = null;

  #frame: ImageData | null = null;
  #video: HTMLVideoElement | null = null;
  #stop: (() => void) | null = null;

  /** `apply` receives the picked colour when a click ends the pick. */
  constructor(private readonly apply: (colour: Rgb) => void) {
    makeAutoObservable<ColourPicker, 'apply'>(this, { apply: false });
  }

  /** The picker button: starts a pick, or ends the running one. */
  toggle(video: HTMLVideoElement, button: Element | null): void {
    if (this.picking) this.stop();
    else this.start(video, button);
  }

  start(video: HTMLVideoElement, button: Element | null): void {
    video.pause();
    this.#frame = copyFrame(video);
    this.#video = video;
    this.picking = true;
    this.hover = null;
    this.colour = null;
    const doc = video.ownerDocument;
    const onMove = (e: PointerEvent) => this.move(e.clientX, e.clientY);
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && this.stop();
    const onMenu = (e: MouseEvent) => {
      e.preventDefault();
      this.stop();
    };
    const onClick = (e: MouseEvent) => {
      if (button && e.target instanceof Node && button.contains(e.target)) return; // the button's own handler toggles
      e.preventDefault();
      e.stopPropagation();
      const colour = this.colour;
      this.stop();
      if (colour) this.apply(colour);
    };
    const onPlay = () => this.stop();
    doc.addEventListener('pointermove', onMove, true);
    doc.addEventListener('keyup', onKey, true);
    doc.addEventListener('contextmenu', onMenu, true);
    doc.addEventListener('click', onClick, true);
    video.addEventListener('play', onPlay);
    this.#stop = () => {
      doc.removeEventListener('pointermove', onMove, true);
      doc.removeEventListener('keyup', onKey, true);
      doc.removeEventListener('contextmenu', onMenu, true);
      doc.removeEventListener('click', onClick, true);
      video.removeEventListener('play', onPlay);
    };
  }

  move(clientX: number, clientY: number): void {
    const video = this.#video;
    const frame = this.#frame;
    if (!video || !frame) return;
    const pixel = framePixel(clientX, clientY, video.getBoundingClientRect(), frame.width, frame.height);
    this.hover = { clientX, clientY, pixel };
    if (pixel) {
      const i = (pixel.y * frame.width + pixel.x) * 4;
      this.colour = { r: frame.data[i], g: frame.data[i + 1], b: frame.data[i + 2] };
    }
  }

  stop(): void {
    this.#stop?.();
    this.#stop = null;
    this.#frame = null;
    this.#video = null;
    this.picking = false;
    this.hover = null;
  }
}
