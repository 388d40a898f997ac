// A dialog over a dark backdrop; it closes only by its "(close)" link (and the
// callers' own buttons), never by a click beside it.
import type { ReactNode } from 'react';
import './editor.css';

export function Dialog(props: { title: ReactNode; onClose: () => void; children: ReactNode; className?: string }) {
  return (
    <div className="dialog-backdrop">
      <div className={'dialog ' + (props.className ?? '')} role="dialog" aria-modal="true">
        <div className="dialog-head">
          <h2>{props.title}</h2>
          <button className="link-button" onClick={props.onClose}>
            (close)
          </button>
        </div>
        {props.children}
      </div>
    </div>
  );
}
