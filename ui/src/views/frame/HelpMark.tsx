// The "?" that shows a help box while hovered or focused. The box opens below
// the mark; when that would run past the window's bottom (a mark low in a
// scrolled panel) it is lifted, in place over the page, just enough to fit, and
// scrolls when it is taller than the window.
import type { ReactNode } from 'react';

export function HelpMark(props: { label: string; className?: string; children: ReactNode }) {
  return (
    <span
      className={'help-mark' + (props.className ? ` ${props.className}` : '')}
      tabIndex={0}
      aria-label={props.label}
      onPointerEnter={(e) => placeHelpBox(e.currentTarget)}
      onFocus={(e) => placeHelpBox(e.currentTarget)}
    >
      ?
      <span className="help-box" role="tooltip">
        {props.children}
      </span>
    </span>
  );
}

/** Space kept between a lifted box and the window's edges, in px. */
const MARGIN = 8;

/** Measures the shown box (after the hover or focus style applies) and lifts it when it does not fit below. */
function placeHelpBox(mark: HTMLElement): void {
  delete mark.dataset.place;
  requestAnimationFrame(() => {
    const box = mark.querySelector<HTMLElement>('.help-box');
    const shown = box?.getBoundingClientRect();
    if (!shown || shown.height === 0 || shown.bottom <= window.innerHeight - MARGIN) return;
    mark.style.setProperty('--help-top', `${Math.max(MARGIN, window.innerHeight - MARGIN - shown.height)}px`);
    mark.style.setProperty('--help-left', `${shown.left}px`);
    mark.style.setProperty('--help-width', `${shown.width}px`);
    mark.dataset.place = 'lifted';
  });
}
