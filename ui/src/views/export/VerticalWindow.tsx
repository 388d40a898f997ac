// The 9:16 window of a vertical export, drawn over the player: the parts of the
// frame left out are shaded, and dragging the window (or the arrow keys while
// it has focus) moves it sideways. Positions are fractions: 0 = left edge,
// 1 = right edge. The strip of the player's controls stays clickable. A drag
// reports its position once, when it ends (the position is remembered).
import { useRef, useState, type CSSProperties, type PointerEvent } from 'react';
import './verticalWindow.css';

export interface VerticalWindowProps {
  frameWidth: number;
  frameHeight: number;
  position: number;
  onChange: (position: number) => void;
}

/** Width of the 9:16 window as a fraction of the frame's width (1 when the frame is narrower). */
export function windowFraction(frameWidth: number, frameHeight: number): number {
  return frameWidth > 0 && frameHeight > 0 ? Math.min(1, (frameHeight * 9) / 16 / frameWidth) : 1;
}

export function VerticalWindow(props: VerticalWindowProps) {
  const box = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; left: number } | null>(null);
  const [dragged, setDragged] = useState<number | null>(null);
  const w = windowFraction(props.frameWidth, props.frameHeight);
  if (!(props.frameWidth > 0 && props.frameHeight > 0)) return null;
  const free = 1 - w;
  const position = Math.min(1, Math.max(0, dragged ?? props.position));
  const left = position * free;
  const move = (to: number) => setDragged(free > 0 ? Math.min(1, Math.max(0, to / free)) : 0.5);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (free <= 0) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, left };
    e.preventDefault();
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    const width = box.current?.getBoundingClientRect().width ?? 0;
    if (!start || width <= 0) return;
    move(start.left + (e.clientX - start.x) / width);
  };
  const end = () => {
    drag.current = null;
    if (dragged !== null) props.onChange(dragged);
    setDragged(null);
  };
  const pct = (f: number) => `${f * 100}%`;

  return (
    <div className="vertical-overlay" ref={box}>
      <div className="vertical-shade" style={{ left: 0, width: pct(left) } as CSSProperties} />
      <div className="vertical-shade" style={{ left: pct(left + w), right: 0 } as CSSProperties} />
      <div
        className={'vertical-window' + (free > 0 ? '' : ' fixed')}
        style={{ left: pct(left), width: pct(w) }}
        role="slider"
        tabIndex={0}
        aria-label="Position of the vertical 9:16 window"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(position * 100)}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={end}
        onPointerCancel={end}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
          e.preventDefault();
          e.stopPropagation();
          props.onChange(Math.min(1, Math.max(0, position + (e.key === 'ArrowLeft' ? -0.02 : 0.02))));
        }}
      >
        <span className="vertical-label">9:16</span>
      </div>
    </div>
  );
}
