// The export panel (right column): heading with the count, clips JSON and
// "Clear all clips", the clip list, the export settings (how clips are cut,
// vertical clips, editor timelines) and the action area.
import { useEffect, useState, type ReactNode } from 'react';
import { exportDoneText, exportHeading } from '../texts';
import { validateOutputFilename } from '../../domain/export/naming';
import type { CutMode, SaveMode } from '../../domain/export/settings';
import type { TimelineFormat } from '../../domain/timeline/timelineClip';
import type { ExportResult } from '../../stores/export/exportStore';
import './export.css';

import type { ChosenSaveMode, ReelSettings } from '../../domain/export/settings';
import type { ClipOrder } from '../../domain/clips/order';

/** Label and explanation of each cut mode. */
export const CUT_MODE_LABELS: Record<CutMode, [string, string]> = {
  copy: ['Copy (fast)', 'Copies the video: a clip starts at the keyframe before its start, up to a few seconds early'],
  exact: ['Exact', 'Re-encodes only up to the first keyframe and copies the rest: exact and nearly as fast as copying'],
  reencode: ['Re-encode (slow)', 'Re-encodes every clip whole: exact, slowest'],
};

/** Label and explanation of each timeline format. */
export const TIMELINE_FORMAT_LABELS: Record<TimelineFormat, [string, string]> = {
  edl: ['EDL', 'CMX 3600 edit decision list, one per input video'],
  fcpxml: ['FCPXML', 'Final Cut Pro and DaVinci Resolve project'],
  mlt: ['MLT', 'Shotcut and Kdenlive project'],
  csv: ['CSV', 'One row per exported clip: input, trigger, start, end, trigger time'],
  chapters: ['Chapters', 'YouTube chapter lines for the single video with all clips'],
};

/** The cut, vertical and timeline controls; absent: the panel shows none of them. */
export interface ExportOptionsProps {
  cutMode: CutMode;
  vertical: boolean;
  verticalInset: boolean;
  timelineFormat: TimelineFormat;
  onCutModeChange: (mode: CutMode) => void;
  onVerticalChange: (on: boolean) => void;
  onVerticalInsetChange: (on: boolean) => void;
  onTimelineFormatChange: (format: TimelineFormat) => void;
  onExportTimeline: () => void;
}

/** The highlight reel's controls: what it would show now and the choices. */
export interface ReelControlsProps {
  settings: ReelSettings;
  /** Moments the reel would show with these choices. */
  momentCount: number;
  onChange: (change: Partial<ReelSettings>) => void;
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
  results: readonly ExportResult[];
  notice?: string | null;
  saveIsCurrentStep: boolean;
  onExportJson: () => void;
  /** Asks the user first (the caller owns the question). */
  onClearAll: () => void;
  onModeChange: (mode: ChosenSaveMode) => void;
  /** The clip list's order control; absent: none shown. */
  sort?: { order: ClipOrder; onChange: (order: ClipOrder) => void };
  /** The reel's controls (shown in "Highlight reel" mode). */
  reel?: ReelControlsProps;
  onFolderChange: (folder: string) => void;
  onChooseFolder: () => void;
  onFilenameChange: (name: string) => void;
  onCombineChange: (on: boolean) => void;
  onWindowChange: (seconds: number) => void;
  onReEncodeChange: (on: boolean) => void;
  onSave: () => void;
  onViewFolder: () => void;
  options?: ExportOptionsProps;
}

/** The error shown under the filename field (the rule the export itself applies), or null. */
export function filenameError(name: string): string | null {
  return validateOutputFilename(name);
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
  const reel = props.mode === 'reel' && props.reel ? props.reel : null;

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
            {props.sort && (
              <label className="clip-sort" title="The order of the clip list">
                Sort
                <select aria-label="Sort clips by" value={props.sort.order} onChange={(e) => props.sort!.onChange(e.target.value as ClipOrder)}>
                  <option value="time">by time</option>
                  <option value="score">by score</option>
                </select>
              </label>
            )}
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
          {props.reel && (
            <label>
              <input
                type="radio"
                name="saveType"
                value="reel"
                checked={props.mode === 'reel'}
                disabled={exporting}
                onChange={() => props.onModeChange('reel')}
              />
              <b>Highlight reel</b> with the best
            </label>
          )}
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

        {reel ? (
          <ReelControls reel={reel} disabled={exporting} />
        ) : (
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
        )}
        {reel ? null : props.options ? (
          <ExportOptions options={props.options} reEncode={props.reEncode} onReEncodeChange={props.onReEncodeChange} disabled={exporting} hasClips={props.clipCount > 0} />
        ) : (
          <label className="reencode-row">
            <input type="checkbox" checked={props.reEncode} onChange={(e) => props.onReEncodeChange(e.target.checked)} />
            Re-encode
          </label>
        )}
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
            disabled={props.clipCount === 0 || error !== null || (reel !== null && reel.momentCount === 0)}
            title={reel !== null && reel.momentCount === 0 && props.clipCount > 0 ? `No moment scores at least ${reel.settings.minScore}` : undefined}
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

function ExportOptions(props: {
  options: ExportOptionsProps;
  reEncode: boolean;
  onReEncodeChange: (on: boolean) => void;
  disabled: boolean;
  hasClips: boolean;
}) {
  const o = props.options;
  // Vertical clips and whole re-encoding are always re-encoded: the cut mode does not apply then.
  const cutApplies = !o.vertical && !props.reEncode;
  return (
    <>
      <div className="cut-row">
        <label htmlFor="export-cut">Cut</label>
        <select
          id="export-cut"
          value={o.cutMode}
          disabled={props.disabled || !cutApplies}
          title={cutApplies ? CUT_MODE_LABELS[o.cutMode][1] : 'Vertical and re-encoded clips are always cut exactly'}
          onChange={(e) => o.onCutModeChange(e.target.value as CutMode)}
        >
          {(Object.keys(CUT_MODE_LABELS) as CutMode[]).map((mode) => (
            <option key={mode} value={mode} title={CUT_MODE_LABELS[mode][1]}>
              {CUT_MODE_LABELS[mode][0]}
            </option>
          ))}
        </select>
      </div>
      <div className="option-row">
        <label className="reencode-row">
          <input type="checkbox" checked={props.reEncode} onChange={(e) => props.onReEncodeChange(e.target.checked)} />
          Re-encode
        </label>
        <label>
          <input type="checkbox" checked={o.vertical} disabled={props.disabled} onChange={(e) => o.onVerticalChange(e.target.checked)} />
          Vertical (9:16)
        </label>
        <label className={'inset-option' + (o.vertical ? '' : ' off')} title="Places the first trigger's region above the picture, so the notice or score stays visible">
          <input type="checkbox" checked={o.verticalInset} disabled={props.disabled || !o.vertical} onChange={(e) => o.onVerticalInsetChange(e.target.checked)} />
          Trigger inset
        </label>
      </div>
      {o.vertical && <div className="option-hint">Drag the 9:16 window over the player to choose what stays in the picture.</div>}
      <div className="timeline-export-row">
        <select
          aria-label="Timeline format"
          title={TIMELINE_FORMAT_LABELS[o.timelineFormat][1]}
          value={o.timelineFormat}
          disabled={props.disabled}
          onChange={(e) => o.onTimelineFormatChange(e.target.value as TimelineFormat)}
        >
          {(Object.keys(TIMELINE_FORMAT_LABELS) as TimelineFormat[]).map((format) => (
            <option key={format} value={format} title={TIMELINE_FORMAT_LABELS[format][1]}>
              {TIMELINE_FORMAT_LABELS[format][0]}
            </option>
          ))}
        </select>
        <button className="small-button" disabled={props.disabled || !props.hasClips} onClick={o.onExportTimeline}>
          Export timeline
        </button>
      </div>
    </>
  );
}

/** How many moments the reel would show, or why it shows none. */
export function reelCountText(reel: Pick<ReelControlsProps, 'settings' | 'momentCount'>): string {
  if (reel.momentCount > 0) return reel.momentCount === 1 ? '1 moment' : `${reel.momentCount} moments`;
  return reel.settings.pick === 'above' ? `No moment scores at least ${reel.settings.minScore}` : 'No moments';
}

/** A number field of the reel: its text may be half-typed; only a value `accepts`
 *  takes is set, and leaving the field shows the setting again. */
function ReelNumber(props: { label: string; min: number; value: number; accepts: (n: number) => boolean; disabled: boolean; onValue: (n: number) => void }) {
  const [text, setText] = useState(String(props.value));
  useEffect(() => setText(String(props.value)), [props.value]);
  return (
    <input
      type="number"
      min={props.min}
      step={1}
      className="reel-number"
      aria-label={props.label}
      value={text}
      disabled={props.disabled}
      onChange={(e) => {
        setText(e.target.value);
        if (props.accepts(e.target.valueAsNumber)) props.onValue(e.target.valueAsNumber);
      }}
      onBlur={() => setText(String(props.value))}
    />
  );
}

/** Which moments the reel shows, their order, captions and crossfades. */
function ReelControls({ reel, disabled }: { reel: ReelControlsProps; disabled: boolean }) {
  const r = reel.settings;
  return (
    <div className="reel-controls" role="group" aria-label="Highlight reel">
      <div className="reel-row" role="radiogroup" aria-label="Moments">
        <label>
          <input type="radio" name="reelPick" checked={r.pick === 'best'} disabled={disabled} onChange={() => reel.onChange({ pick: 'best' })} />
          The best
        </label>
        <ReelNumber
          label="Number of moments"
          min={1}
          value={r.count}
          accepts={(n) => Number.isInteger(n) && n >= 1}
          disabled={disabled || r.pick !== 'best'}
          onValue={(count) => reel.onChange({ count })}
        />
        <label>
          <input type="radio" name="reelPick" checked={r.pick === 'above'} disabled={disabled} onChange={() => reel.onChange({ pick: 'above' })} />
          All scoring at least
        </label>
        <ReelNumber
          label="Lowest score"
          min={0}
          value={r.minScore}
          accepts={(n) => Number.isFinite(n) && n >= 0}
          disabled={disabled || r.pick !== 'above'}
          onValue={(minScore) => reel.onChange({ minScore })}
        />
      </div>
      <div className="reel-row">
        <label htmlFor="reel-order">Order</label>
        <select id="reel-order" value={r.order} disabled={disabled} onChange={(e) => reel.onChange({ order: e.target.value === 'score' ? 'score' : 'time' })}>
          <option value="time">In time order</option>
          <option value="score">Best first</option>
        </select>
        <span className={'reel-count' + (reel.momentCount === 0 ? ' none' : '')}>{reelCountText(reel)}</span>
      </div>
      <div className="reel-row">
        <label title="The trigger's title (and a streak's count) for the first seconds of each moment">
          <input type="checkbox" checked={r.captions} disabled={disabled} onChange={(e) => reel.onChange({ captions: e.target.checked })} />
          Captions
        </label>
        <label title="Half a second of crossfade, picture and sound, between moments">
          <input type="checkbox" checked={r.crossfade} disabled={disabled} onChange={(e) => reel.onChange({ crossfade: e.target.checked })} />
          Crossfade
        </label>
      </div>
    </div>
  );
}
