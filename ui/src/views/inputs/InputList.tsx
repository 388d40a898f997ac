// The input list of the left panel: heading, "Clear all inputs", "Add videos",
// the drag-and-drop note and one row per input.
import { memo } from 'react';
import { fileName, fillTransitionMs, inputStatusText, type ProcessingState } from '../texts';
import { PlusIcon } from '../icons';
import './inputs.css';

export interface InputRowData {
  path: string;
  progress?: number;
  /** Why the last run of this input failed. */
  error?: string;
}

export interface InputListProps {
  inputs: readonly InputRowData[];
  selectedPath: string | null;
  state: ProcessingState;
  samplesPerSecond: number;
  /** Number of clips of an input. */
  clipCount: (path: string) => number;
  addIsCurrentStep: boolean;
  onAddVideos: () => void;
  /** Asks the user first (the caller owns the question). */
  onClearAll: () => void;
  onSelect: (path: string) => void;
  onRemove: (path: string) => void;
}

export function InputList(props: InputListProps) {
  const { inputs } = props;
  return (
    <section className="input-list" aria-label="Inputs">
      <div className="panel-heading">
        <h2>Import videos</h2>
        {inputs.length > 0 && (
          <button className="small-button" onClick={props.onClearAll}>
            Clear all inputs
          </button>
        )}
      </div>
      <button
        className={'step-button' + (props.addIsCurrentStep ? ' current' : '')}
        data-step="add-videos"
        onClick={props.onAddVideos}
      >
        <PlusIcon />
        Add videos
      </button>
      <div className="drop-note"> Or drag-and-drop here!</div>
      <ul className="input-rows scroll-thin">
        {inputs.map((input) => (
          <InputRow
            key={input.path}
            path={input.path}
            progress={input.progress}
            error={input.error}
            selected={input.path === props.selectedPath}
            status={inputStatusText(input.progress, props.state, props.clipCount(input.path))}
            transitionMs={fillTransitionMs(props.samplesPerSecond)}
            onSelect={props.onSelect}
            onRemove={props.onRemove}
          />
        ))}
      </ul>
    </section>
  );
}

interface InputRowProps {
  path: string;
  progress?: number;
  error?: string;
  selected: boolean;
  status: string;
  transitionMs: number;
  onSelect: (path: string) => void;
  onRemove: (path: string) => void;
}

const InputRow = memo(function InputRow(props: InputRowProps) {
  const p = props.progress ?? 0;
  const select = () => props.onSelect(props.path);
  return (
    <li
      className={'input-row' + (props.selected ? ' selected' : '')}
      tabIndex={0}
      title={props.path}
      aria-selected={props.selected}
      onClick={select}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault();
          select();
        }
      }}
    >
      <div
        className="input-fill"
        style={{
          width: p + '%',
          opacity: p >= 100 ? 0 : 0.1,
          transition: `width ${props.transitionMs}ms linear, opacity 0.3s`,
        }}
      />
      <div className="input-text">
        <div className="input-name">{fileName(props.path)}</div>
        <div className="input-status">{props.status}</div>
        {props.error && (
          <div className="input-error" title={props.error}>
            {props.error}
          </div>
        )}
      </div>
      <button
        className="input-remove small-button"
        onClick={(e) => {
          e.stopPropagation();
          props.onRemove(props.path);
        }}
      >
        Remove
      </button>
    </li>
  );
});
