// The update panel at the top centre: slides down while there is something to
// say about an update and back up otherwise.
import './frame.css';

import type { UpdateState } from '../../stores/frame/frameStore';

export interface UpdatePanelProps {
  state: UpdateState;
  version: string | null;
  error: string | null;
  siteUrl: string;
  downloadUrl: string;
  onUpdate: () => void;
  onSkip: () => void;
  onRelaunch: () => void;
  onOpenLink: (url: string) => void;
}

export function updatePanelShown(state: UpdateState): boolean {
  return state !== 'checking' && state !== 'up-to-date' && state !== 'skipped';
}

export function UpdatePanel(props: UpdatePanelProps) {
  const shown = updatePanelShown(props.state);
  return (
    <div className={'update-panel' + (shown ? ' shown' : '')} aria-hidden={!shown} data-state={props.state}>
      <h2>Update Available: {props.version ?? ''}</h2>
      {props.state === 'update-available' && (
        <div className="update-buttons">
          <button className="step-button current" onClick={props.onUpdate}>
            Update
          </button>
          <button className="step-button" onClick={props.onSkip}>
            Skip for now
          </button>
        </div>
      )}
      {props.state === 'updating' && (
        <>
          <p className="update-note">Downloading...</p>
          <div className="endless-bar" role="progressbar">
            <div />
          </div>
        </>
      )}
      {props.state === 'error' && (
        <>
          <p className="update-error-intro">An error occurred while updating:</p>
          <p className="update-error">{props.error}</p>
          <p className="update-manual">
            Please manually download the latest version from{' '}
            <a
              href={props.siteUrl}
              onClick={(e) => {
                e.preventDefault();
                props.onOpenLink(props.siteUrl);
              }}
            >
              {props.siteUrl}
            </a>
          </p>
          <div className="update-buttons">
            <a
              className="step-button current link-as-button"
              href={props.downloadUrl}
              onClick={(e) => {
                e.preventDefault();
                props.onOpenLink(props.downloadUrl);
              }}
            >
              Open site
            </a>
            <button className="step-button" onClick={props.onSkip}>
              Dismiss
            </button>
          </div>
        </>
      )}
      {props.state === 'updated' && (
        <>
          <p className="update-note">Update successful</p>
          <div className="update-buttons">
            <button className="step-button current" onClick={props.onRelaunch}>
              Relaunch
            </button>
          </div>
        </>
      )}
    </div>
  );
}
