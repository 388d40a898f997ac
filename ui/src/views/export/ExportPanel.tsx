// The export panel (right column): heading with the count, clips JSON and
// "Clear all clips", the clip list, the export settings and the action area.
import { useEffect, useState, type ReactNode } from 'react';
import { exportDoneText, exportHeading } from '../texts';
import { VIDEO_EXTENSIONS } from '../frame/fileDrop';
import './export.css';

export type SaveMode = 'separate' | 'together' | 'single';

export interface ExportResultView {
  videoPath: string;
  error?: string;
}

export interface ExportPanelProps {
  clipCount: number;
  clipList: ReactNode;
  mode: SaveMode;
  clipsFolder: string;
  filename: string;
  combineClips: boolean;
  combineWindow: number;
  reEncode: boolean;
  /** Finished steps during an export, null while idle. */
  progress: number | null;
  totalSteps: number;
  results: readonly ExportResultView[];
  notice?: string | null;
  saveIsCurrentStep: boolean;
  onExportJson: () => void;
  /** Asks the user first (the caller owns the question). */
  onClearAll: () => void;
  onModeChange: (mode: 'separate' | 'together') => void;
  onFolderChange: (folder: string) => void;
  onChooseFolder: () => void;
  onFilenameChange: (name: string) => void;
  onCombineChange: (on: boolean) => void;
  onWindowChange: (seconds: number) => void;
  onReEncodeChange: (on: boolean) => void;
  onSave: () => void;
  onViewFolder: () => void;
}

/** The error shown under the filename field, or null. */
export function filenameError(name: string): string | null {
  if (name === '') return 'Filename is required';
  const dot = name.lastIndexOf('.');
  const ext = dot < 0 ? name : name.slice(dot + 1);
  if (!(VIDEO_EXTENSIONS as readonly string[]).includes(ext)) return 'Invalid/missing extension (e.g. .mp4)';
  return null;
}

/** The combine window as typed: a decimal number, 0 when it is none or negative. */
export function parseWindow(text: string): number {
  const value = parseFloat(text);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export function ExportPanel(props: ExportPanelProps) {
  const exporting = props.progress !== null;
  // Validation runs when the panel is first shown and when the field loses focus.
  const [error, setError] = useState<string | null>(() => filenameError(props.filename));
  const [windowText, setWindowText] = useState(String(props.combineWindow));
  useEffect(() => setWindowText(String(props.combineWindow)), [props.combineWindow]);
  const [folderText, setFolderText] = useState(props.clipsFolder);
  useEffect(() => setFolderText(props.clipsFolder), [props.clipsFolder]);

  const finished = (props.progress === null || props.progress === props.totalSteps) && props.results.length > 0;
  const errors = props.results.filter((r) => r.error);
  const separate = props.mode === 'separate';

  return (
    <section className="export-panel" aria-label="Export">
      <div className="export-head">
        <h2>{exportHeading(props.clipCount)}</h2>
        {props.clipCount > 0 && (
          <div className="export-head-actions">
            <button className="small-button" onClick={props.onExportJson}>
              Export clip timestamps to file
            </button>
            <button className="small-button" onClick={props.onClearAll}>
              Clear all clips
            </button>
          </div>
        )}
      </div>

      <div className="export-clips">{props.clipList}</div>

      <div className="export-settings">
        <div className="export-modes" role="radiogroup">
          <label>
            <input
              type="radio"
              name="saveType"
              value="separate"
              checked={props.mode === 'separate'}
              disabled={exporting}
              onChange={() => props.onModeChange('separate')}
            />
            <b>Separate video</b> per clip
          </label>
          <label>
            <input
              type="radio"
              name="saveType"
              value="together"
              checked={props.mode === 'together'}
              disabled={exporting}
              onChange={() => props.onModeChange('together')}
            />
            <b>Single video</b> with all clips
          </label>
        </div>

        <label className="field-label" htmlFor="export-folder">
          Folder
        </label>
        <div className="folder-row">
          <input
            id="export-folder"
            type="text"
            value={folderText}
            disabled={exporting}
            title={props.clipsFolder}
            onChange={(e) => setFolderText(e.target.value)}
            onBlur={() => folderText !== props.clipsFolder && props.onFolderChange(folderText)}
            onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()}
          />
          <button className="small-button" disabled={exporting} onClick={props.onChooseFolder}>
            Choose folder
          </button>
        </div>

        <label className="field-label" htmlFor="export-filename">
          Filename
        </label>
        <input
          id="export-filename"
          type="text"
          className={'filename-field' + (error ? ' invalid' : '')}
          value={separate ? '[input]-[trigger]-[#].mp4' : props.filename}
          readOnly={separate}
          title={separate ? 'Output filenames will match inputs' : undefined}
          disabled={exporting}
          aria-invalid={error ? true : undefined}
          onChange={(e) => props.onFilenameChange(e.target.value)}
          onBlur={(e) => setError(filenameError(separate ? props.filename : e.target.value))}
        />
        {error && <div className="field-error">{error}</div>}

        <div className="combine-row">
          <label>
            <input type="checkbox" checked={props.combineClips} onChange={(e) => props.onCombineChange(e.target.checked)} />
            Combine clips within
          </label>
          <input
            type="text"
            inputMode="decimal"
            className="window-field"
            aria-label="Combine window in seconds"
            value={windowText}
            disabled={!props.combineClips}
            onChange={(e) => {
              setWindowText(e.target.value);
              props.onWindowChange(parseWindow(e.target.value));
            }}
            onBlur={() => setWindowText(String(props.combineWindow))}
          />
          <span>sec</span>
        </div>
        <label className="reencode-row">
          <input type="checkbox" checked={props.reEncode} onChange={(e) => props.onReEncodeChange(e.target.checked)} />
          Re-encode
        </label>
      </div>

      <div className="export-action">
        {exporting ? (
          <div
            className="export-progress"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={props.totalSteps}
            aria-valuenow={props.progress ?? 0}
          >
            <div
              className="export-progress-fill"
              style={{ width: (props.totalSteps > 0 ? ((props.progress ?? 0) / props.totalSteps) * 100 : 0) + '%' }}
            />
          </div>
        ) : (
          <button
            className={'step-button' + (props.saveIsCurrentStep ? ' current' : '')}
            data-step="save-clips"
            disabled={props.clipCount === 0 || error !== null}
            onClick={props.onSave}
          >
            Save Clips
          </button>
        )}
        {props.notice && <div className="export-notice">{props.notice}</div>}
        {finished && errors.length === 0 && (
          <div className="export-done">
            <span>{exportDoneText(props.results.length)}</span>
            <button className="small-button" onClick={props.onViewFolder}>
              View in folder
            </button>
          </div>
        )}
        {finished && errors.length > 0 && <div className="export-errors-title">Finished with errors:</div>}
        {errors.length > 0 && (
          <ul className="export-errors scroll-thin">
            {errors.map((r, i) => (
              <li key={i}>{r.error}</li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
