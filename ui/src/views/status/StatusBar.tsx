// The status bar above the timeline area: the processing text over a progress
// fill, an estimate of the time left, the view switch (only for configurations
// with stat trackers) and "Visualize triggers".
import type { ReactNode } from 'react';
import { fillTransitionMs } from '../texts';
import { GraphIcon, TimelineIcon } from '../icons';
import './status.css';

import type { BottomView } from '../../stores/frame/frameStore';

export interface StatusBarProps {
  text: string;
  /** Progress of the selected input, 0-100. */
  progress: number;
  samplesPerSecond: number;
  timeLeft: string | null;
  hasStatTrackers: boolean;
  view: BottomView;
  visualize: boolean;
  onViewChange: (view: BottomView) => void;
  onVisualizeChange: (on: boolean) => void;
}

export function StatusBar(props: StatusBarProps) {
  return (
    <div className="status-bar">
      <div className="status-progress">
        <div
          className="status-fill"
          style={{
            width: props.progress + '%',
            opacity: props.progress === 100 ? 0.25 : 1,
            transition: `width ${fillTransitionMs(props.samplesPerSecond)}ms linear, opacity 0.3s`,
          }}
        />
        <span className="status-text">{props.text}</span>
        {props.timeLeft && <span className="status-eta">{props.timeLeft}</span>}
      </div>
      {props.hasStatTrackers && (
        <div className="view-switch" role="radiogroup" aria-label="Timeline view">
          <ViewChoice value="clips-timeline" label="Clips Timeline" icon={<TimelineIcon />} {...props} />
          <ViewChoice value="stats-graph" label="Stats Graph" icon={<GraphIcon />} {...props} />
        </div>
      )}
      <label className="visualize">
        <input type="checkbox" checked={props.visualize} onChange={(e) => props.onVisualizeChange(e.target.checked)} />
        Visualize triggers
      </label>
    </div>
  );
}

function ViewChoice(props: StatusBarProps & { value: BottomView; label: string; icon: ReactNode }) {
  const chosen = props.view === props.value;
  return (
    <button
      role="radio"
      aria-checked={chosen}
      className={'view-choice' + (chosen ? ' chosen' : '')}
      data-view={props.value}
      onClick={() => props.onViewChange(props.value)}
    >
      {props.icon}
      {props.label}
    </button>
  );
}
