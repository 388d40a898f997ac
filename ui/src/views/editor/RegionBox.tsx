// The edited trigger's region as a box over the player: pressing on the paused
// video draws a new box, the box moves by dragging it (or the arrow keys while
// it has the focus; Shift+arrows resize), its edges and corners pull. Whole
// pixels of the source frame; every step reports the box (the crop fields
// follow), the end of a drag reports it as done (saved). The part of the box
// over the player's controls strip lets clicks through, so the controls stay
// usable under a region at the bottom edge (its handles still pull). A new box
// is drawn only once the pointer has moved a few pixels: a click keeps the region
// and plays the video, as a click on the player does.
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { dragRegion, EDGE_HANDLES, nudgeRegion, type DragHandle, type PixelRect } from '../../domain/regionDrag';
import './regionBox.css';

export interface RegionBoxProps {
  frameWidth: number;
  frameHeight: number;
  /** The region as processing reads it, in frame pixels. */
  rect: PixelRect;
  square: boolean;
  /** New boxes are drawn only on a paused video. */
  drawable: boolean;
  /** False while another tool (the colour picker) reads clicks on the video: the box only shows. */
  interactive?: boolean;
  onChange: (rect: PixelRect, done: boolean) => void;
  /** A click on the paused video that drew nothing (the player's own click: play). */
  onClick?: () => void;
}

interface Drag {
  handle: DragHandle;
  start: PixelRect;
  from: { x: number; y: number };
  /** Where the press was, in screen pixels. */
  pressed: { x: number; y: number };
  /** A drawing press becomes a drag once the pointer has moved DRAW_START px. */
  started: boolean;
  last: PixelRect;
}

export function RegionBox(props: RegionBoxProps) {
  const root = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState<PixelRect | null>(null);
  const [{ playerWidth, playerHeight }, setPlayerSize] = useState({ playerWidth: 0, playerHeight: 0 });
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setPlayerSize({ playerWidth: el.clientWidth, playerHeight: el.clientHeight }));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const { frameWidth: W, frameHeight: H } = props;
  if (!(W > 0 && H > 0)) return null;

  /** The pointer in frame pixels (fractions kept; the drag rounds). */
  const framePoint = (e: PointerEvent): { x: number; y: number } => {
    const r = root.current!.getBoundingClientRect();
    return { x: ((e.clientX - r.left) * W) / r.width, y: ((e.clientY - r.top) * H) / r.height };
  };
  const begin = (handle: DragHandle) => (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture(e.pointerId);
    const from = framePoint(e);
    drag.current = { handle, start: props.rect, from, pressed: { x: e.clientX, y: e.clientY }, started: handle !== 'draw', last: props.rect };
  };
  const step = (e: PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    if (!d.started) {
      if (Math.hypot(e.clientX - d.pressed.x, e.clientY - d.pressed.y) < DRAW_START) return;
      d.started = true;
    }
    const next = dragRegion(d.start, d.handle, d.from, framePoint(e), W, H, props.square);
    if (sameRect(next, d.last) && dragging) return;
    d.last = next;
    setDragging(next);
    props.onChange(next, false);
  };
  const end = () => {
    const d = drag.current;
    drag.current = null;
    setDragging(null);
    if (d && !sameRect(d.last, d.start)) props.onChange(d.last, true);
    else if (d && d.handle === 'draw' && !d.started) props.onClick?.();
  };

  const shown = dragging ?? props.rect;
  const pct = (v: number, of: number) => `${(v / of) * 100}%`;
  // The grabbable part of the box: down to the controls strip.
  const boxTop = (shown.y / H) * playerHeight;
  const boxHeight = (shown.height / H) * playerHeight;
  const grabHeight = Math.max(0, Math.min(boxHeight, playerHeight - CONTROLS_STRIP - boxTop));
  // On a box this small the side handles would cover what it frames: the corners pull it.
  const boxWidth = (shown.width / W) * playerWidth;
  const compact = boxHeight < COMPACT_BELOW || boxWidth < COMPACT_BELOW;
  return (
    <div className={'region-editor' + (props.interactive === false ? ' passive' : '')} ref={root} onPointerMove={step} onPointerUp={end} onPointerCancel={end}>
      <div
        className={'region-draw' + (props.drawable ? ' drawable' : '')}
        title={props.drawable ? 'Drag to draw the region' : undefined}
        onPointerDown={props.drawable ? begin('draw') : undefined}
      />
      <div
        className={'region-box' + (dragging ? ' dragging' : '') + (compact ? ' compact' : '')}
        style={{ left: pct(shown.x, W), top: pct(shown.y, H), width: pct(shown.width, W), height: pct(shown.height, H) }}
        role="group"
        tabIndex={0}
        aria-label={`Region ${shown.width} × ${shown.height} px at ${shown.x}, ${shown.y}; drag to move, arrows to nudge`}
        onKeyDown={(e) => {
          const next = nudgeRegion(props.rect, e.key, e.altKey ? 10 : 1, e.shiftKey, W, H);
          if (!next) return;
          e.preventDefault();
          e.stopPropagation();
          props.onChange(next, true);
        }}
      >
        <span className="region-grab" style={{ height: `${grabHeight}px` }} onPointerDown={begin('move')} />
        {EDGE_HANDLES.map((h) => (
          <span key={h} className={`region-handle handle-${h}`} data-handle={h} onPointerDown={begin(h)} />
        ))}
        {dragging && (
          <span className={'region-size' + (shown.y < H / 10 ? ' below' : '')}>
            {shown.width} × {shown.height} px @ {shown.x}, {shown.y}
          </span>
        )}
      </div>
    </div>
  );
}

/** How far (screen pixels) a press on the video moves before it draws a new box. */
const DRAW_START = 4;

/** Below this size on screen (px) a box shows only its corner handles. */
const COMPACT_BELOW = 40;

/** Height of the player's own controls at its bottom, in screen pixels (Chromium's two rows; WebKitGTK's one). */
const CONTROLS_STRIP = 76;

function sameRect(a: PixelRect, b: PixelRect): boolean {
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}
