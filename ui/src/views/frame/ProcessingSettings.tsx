// The lower part of the left panel: configuration choice, sampling rate with its
// help box, the three checkboxes, "Find Clips" and the stop button.
import { useEffect, useState, type ReactNode } from 'react';
import { LightningIcon } from '../icons';
import { HelpMark } from './HelpMark';
import './frame.css';

export interface ConfigChoice {
  id: string;
  title: string;
}

export interface ProcessingSettingsProps {
  configs: readonly ConfigChoice[];
  selectedConfigId: string | null;
  /** The configuration action buttons beside the heading. */
  configActions?: ReactNode;
  samplesPerSecond: number;
  /** Shown under the field when the typed rate cannot be used. */
  rateError?: string | null;
  saveScreenshots: boolean;
  autoExport: boolean;
  fastDecode: boolean;
  findEnabled: boolean;
  findIsCurrentStep: boolean;
  started: boolean;
  onSelectConfig: (id: string | null) => void;
  /** The typed text and its number (NaN when it is none). */
  onSamplesPerSecond: (value: number, text: string) => void;
  onSaveScreenshots: (on: boolean) => void;
  onAutoExport: (on: boolean) => void;
  onFastDecode: (on: boolean) => void;
  onFindClips: () => void;
  onStop: () => void;
}

export function ProcessingSettings(props: ProcessingSettingsProps) {
  const [rateText, setRateText] = useState(String(props.samplesPerSecond));
  useEffect(() => {
    if (parseFloat(rateText) !== props.samplesPerSecond) setRateText(String(props.samplesPerSecond));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.samplesPerSecond]);
  return (
    <section className="processing-settings" aria-label="Processing settings">
      <div className="panel-heading">
        <h2>Select Config</h2>
      </div>
      {props.configActions && <div className="config-actions">{props.configActions}</div>}
      <select
        className="config-select"
        aria-label="Configuration"
        value={props.selectedConfigId ?? ''}
        onChange={(e) => props.onSelectConfig(e.target.value === '' ? null : e.target.value)}
      >
        <option value="">Select game</option>
        {props.configs.map((c) => (
          <option key={c.id} value={c.id}>
            {c.title}
          </option>
        ))}
      </select>

      <div className="rate-row">
        <label htmlFor="samples-per-second">samples per second</label>
        <HelpMark label="About samples per second">
          <span>
            👉 <b>Higher values</b> = more accurate, and will catch faster events
          </span>
          <span>
            👉 <b>Lower values</b> = faster processing time
          </span>
          <span>
            👉 <b>2-5 range</b> = good sweetspot to balance accuracy and speed
          </span>
        </HelpMark>
        <input
          id="samples-per-second"
          type="number"
          step="any"
          min="0"
          value={rateText}
          onChange={(e) => {
            setRateText(e.target.value);
            props.onSamplesPerSecond(Number(e.target.value), e.target.value);
          }}
        />
      </div>
      {props.rateError && <div className="field-error">{props.rateError}</div>}
      <label className="check-row">
        <input type="checkbox" checked={props.saveScreenshots} onChange={(e) => props.onSaveScreenshots(e.target.checked)} />
        Save screenshots
      </label>
      <label className="check-row">
        <input type="checkbox" checked={props.autoExport} onChange={(e) => props.onAutoExport(e.target.checked)} />
        Auto export when finished
      </label>
      <div className="check-row">
        <label className="check-label">
          <input type="checkbox" checked={props.fastDecode} onChange={(e) => props.onFastDecode(e.target.checked)} />
          Fast decode
        </label>
        <HelpMark label="About fast decode">
          <span>
            Skips the video frames no sample needs, so processing runs faster. A sample may then come from a frame or two
            earlier.
          </span>
          <span>Only used at 2 samples per second or fewer.</span>
        </HelpMark>
      </div>
      <div className="find-row">
        <button
          className={'step-button' + (props.findIsCurrentStep ? ' current' : '')}
          data-step="find-clips"
          disabled={!props.findEnabled}
          onClick={props.onFindClips}
        >
          <LightningIcon />
          Find Clips
        </button>
        {props.started && (
          <button className="stop-button" title="Stop processing" aria-label="Stop processing" onClick={props.onStop}>
            <span className="stop-square" />
          </button>
        )}
      </div>
    </section>
  );
}
