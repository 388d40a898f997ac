// Debug overlays over the player, one per preview target: the trigger id, its
// crop rectangle, and its result (the filtered image, the recognised text in
// green on a match or red otherwise, and why a reading was ignored). The
// rectangle is placed in percent of the player's box; the result is measured
// after layout and placed where it stays inside the player (overlayPlacement.ts).
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import type { OverlayTarget } from '../../stores/preview/previewLoop';
import type { RgbaImageLike } from '../../stores/preview/ocrService';
import { imageSize, placeLabel, placeResult } from './overlayPlacement';
import './preview.css';

export function PreviewOverlays(props: { frameWidth: number; frameHeight: number; targets: readonly OverlayTarget[] }) {
  const { frameWidth: W, frameHeight: H } = props;
  const root = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setSize({ width: el.clientWidth, height: el.clientHeight }));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const valid = W > 0 && H > 0;
  return (
    <div className="preview-overlays" ref={root}>
      {valid &&
        size.width > 0 &&
        props.targets.map((t, i) => <Target key={i} target={t} scaleX={size.width / W} scaleY={size.height / H} player={size} />)}
    </div>
  );
}

function Target(props: { target: OverlayTarget; scaleX: number; scaleY: number; player: { width: number; height: number } }) {
  const { target: t, scaleX, scaleY, player } = props;
  const region = { left: t.rect.x * scaleX, top: t.rect.y * scaleY, width: t.rect.width * scaleX, height: t.rect.height * scaleY };
  const result = useRef<HTMLDivElement>(null);
  // Placed after layout, from the result's measured size (text wraps, notes come and go).
  useLayoutEffect(() => {
    const el = result.current;
    if (!el) return;
    const at = placeResult(region, { width: el.offsetWidth, height: el.offsetHeight }, player);
    el.style.left = `${at.left}px`;
    el.style.top = `${at.top}px`;
  });
  const px = (v: number) => `${v}px`;
  const image = imageSize(region, player);
  // As wide as the image; a note needs room to be read.
  const resultWidth = Math.min(Math.max(image.width, t.note ? 220 : 0), player.width);
  return (
    <div className="debug-target" data-trigger={t.id}>
      <div className="debug-label" style={{ left: px(Math.min(region.left, Math.max(0, player.width - 60))), top: px(placeLabel(region).top) }}>
        {t.id}
      </div>
      <div className="debug-crop-rect" style={{ left: px(region.left), top: px(region.top), width: px(region.width), height: px(region.height) }} />
      <div className="debug-result" ref={result} style={{ width: px(resultWidth) }}>
        <FilteredImage image={t.filtered} style={{ width: px(image.width), height: px(image.height) }} />
        {t.text !== '' && <div className={'debug-recognized-text ' + (t.matched ? 'matched' : 'unmatched')}>{t.text}</div>}
        {t.note && <div className="debug-note">{t.note}</div>}
      </div>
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
  return <canvas ref={canvas} className="debug-filter" style={{ ...props.style, display: image ? 'block' : 'none' }} />;
}
