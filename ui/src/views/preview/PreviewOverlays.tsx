// Debug overlays over the player, one per preview target: the trigger id, its
// crop rectangle, its filtered image below the rectangle and the recognised
// text below that (green on a match, red otherwise). Positions are percentages
// of the player's box, from the crop rectangle in frame pixels.
import { useEffect, useRef, type CSSProperties } from 'react';
import type { RgbaImageLike } from '../../stores/preview/ocrService';
import './preview.css';

export interface OverlayTarget {
  id: string;
  /** Crop rectangle in frame pixels. */
  rect: { x: number; y: number; width: number; height: number };
  filtered: RgbaImageLike | null;
  text: string;
  matched: boolean;
}

export function PreviewOverlays(props: { frameWidth: number; frameHeight: number; targets: readonly OverlayTarget[] }) {
  const { frameWidth: W, frameHeight: H } = props;
  if (!(W > 0 && H > 0)) return null;
  return (
    <div className="preview-overlays">
      {props.targets.map((t, i) => {
        const left = (t.rect.x / W) * 100 + '%';
        const width = (t.rect.width / W) * 100 + '%';
        const height = (t.rect.height / H) * 100 + '%';
        const top = (k: number) => ((t.rect.y + k * t.rect.height) / H) * 100 + '%';
        return (
          <div className="debug-target" key={i} data-trigger={t.id}>
            <div className="debug-label" style={{ left, top: top(0) }}>
              {t.id}
            </div>
            <div className="debug-crop-rect" style={{ left, top: top(0), width, height }} />
            <FilteredImage image={t.filtered} style={{ left, top: top(1), width, height }} />
            <div
              className={'debug-recognized-text ' + (t.matched ? 'matched' : 'unmatched')}
              style={{ left, top: top(2), width }}
            >
              {t.text}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function FilteredImage(props: { image: RgbaImageLike | null; style: CSSProperties }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const { image } = props;
  useEffect(() => {
    const c = canvas.current;
    if (!c || !image || image.width === 0 || image.height === 0) return;
    c.width = image.width;
    c.height = image.height;
    const pixels = new Uint8ClampedArray(image.data.buffer as ArrayBuffer, image.data.byteOffset, image.width * image.height * 4);
    c.getContext('2d')!.putImageData(new ImageData(pixels, image.width, image.height), 0, 0);
  });
  return <canvas ref={canvas} className="debug-filter" style={{ ...props.style, visibility: image ? 'visible' : 'hidden' }} />;
}
