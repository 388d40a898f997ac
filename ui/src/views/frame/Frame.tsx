// The window layout: the update panel at the top centre over a row of three
// columns (250 px, the rest, 250 px). The whole window is the drop target; its
// background turns green or red while files are dragged over it.
import type { ReactNode } from 'react';
import type { DropState } from '../../domain/inputs/fileDrop';
import './frame.css';

export interface FrameProps {
  dropState: DropState;
  updatePanel: ReactNode;
  left: ReactNode;
  /** Welcome panel and player. */
  stage: ReactNode;
  /** Status bar and timeline area; null while hidden. */
  bottom: ReactNode;
  right: ReactNode;
  /** Dialogs and pointer boxes above the window. */
  overlay?: ReactNode;
}

export function Frame(props: FrameProps) {
  return (
    <div className={'frame' + (props.dropState ? ' drop-' + props.dropState : '')} data-drop={props.dropState ?? ''}>
      {props.updatePanel}
      <aside className="column column-left scroll-thin">{props.left}</aside>
      <main className="column column-centre">
        <div className="stage">{props.stage}</div>
        {props.bottom && <div className="bottom">{props.bottom}</div>}
      </main>
      <aside className="column column-right">{props.right}</aside>
      {props.overlay}
    </div>
  );
}
