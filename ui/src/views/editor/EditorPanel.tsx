// The trigger editor panel (left column while a trigger is edited). It holds no
// state of its own: the fields come in, every change goes out at once
// (`onChange`), and leaving a field asks for a save (`onCommit`).
import { useState, type ReactNode } from 'react';
import type { EditorFields, FilterKind, RecognizerKind } from '../../stores/editor/fields';
import type { TextLayout } from '../../domain';
import { HelpMark } from '../frame/HelpMark';
import { PixelFont, type PixelFontProps } from './PixelFont';
import './editor.css';

export interface EditorPanelProps {
  fields: EditorFields;
  square: boolean;
  /** Id of the trigger this one inherits crop and filter from. */
  linkedTo?: string;
  /** The pattern's error, shown under its field. */
  patternError: string | null;
  /** No video element yet: the picker is disabled. */
  pickerDisabled: boolean;
  picking: boolean;
  /** An undo offer after a colour pick. */
  canUndo: boolean;
  /** The adaptive filter kind can be chosen (the build knows it). */
  adaptiveFilter: boolean;
  onChange: (change: Partial<EditorFields>) => void;
  /** Opens the folder dialog for the image classifier's model. */
  onChooseModelFolder: () => void;
  onCommit: () => void;
  onSquare: (on: boolean) => void;
  onPick: (button: HTMLButtonElement) => void;
  onUndo: () => void;
  onOpenLinked: (id: string) => void;
  onExportTrigger: () => void;
  onExportAll: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
  onClose: () => void;
  /** The pixel-font glyphs of a text trigger (shown under its layout). */
  pixelFont?: PixelFontProps;
}

export function EditorPanel(p: EditorPanelProps) {
  const f = p.fields;
  const text = (label: string, key: 'title' | 'id' | 'pattern', extra?: ReactNode, help?: ReactNode) => (
    <label className="editor-field wide">
      <span>
        {label}
        {help}
      </span>
      <input type="text" value={f[key]} onChange={(e) => p.onChange({ [key]: e.target.value })} onBlur={p.onCommit} />
      {extra}
    </label>
  );
  const num = (label: string, key: keyof EditorFields, min: number, max: number, step: number, opts: { disabled?: boolean; title?: string } = {}) => (
    <label className="editor-field" title={opts.title}>
      <span>{label}</span>
      <NumberField
        value={f[key] as number}
        min={min}
        max={max}
        step={step}
        disabled={opts.disabled}
        onValue={(v) => p.onChange({ [key]: v })}
        onCommit={p.onCommit}
      />
    </label>
  );
  const check = (label: string, key: 'enabled' | 'debug') => (
    <label className="check-row">
      <input type="checkbox" checked={f[key]} onChange={(e) => p.onChange({ [key]: e.target.checked })} onBlur={p.onCommit} />
      {label}
    </label>
  );
  const colour = `rgb(${f.red}, ${f.green}, ${f.blue})`;
  return (
    <section className="editor-panel" aria-label="Trigger editor">
      <div className="panel-heading">
        <h2>Edit Trigger</h2>
        <button className="link-button" onClick={p.onClose}>
          (close)
        </button>
      </div>
      <div className="editor-links">
        <button className="link-button" onClick={p.onDuplicate}>
          (duplicate)
        </button>
        <button className="link-button danger-link" onClick={p.onDelete}>
          (delete trigger)
        </button>
      </div>

      <fieldset>
        <legend>Trigger</legend>
        {text('Title', 'title')}
        {text('Id', 'id')}
        <div className="editor-checks">
          {check('Enabled', 'enabled')}
          {check('Debug', 'debug')}
        </div>
      </fieldset>

      {p.linkedTo !== undefined ? (
        <fieldset className="editor-linked">
          <legend>Linked {'\u{1F517}'}</legend>
          Inheriting Crop and Filter
          <br />
          settings from{' '}
          <button className="link-button" onClick={() => p.onOpenLinked(p.linkedTo!)}>
            {p.linkedTo}
          </button>
          .
        </fieldset>
      ) : (
        <>
          <fieldset>
            <legend>Crop</legend>
            <div className="editor-grid">
              {num('X (% left)', 'x', 0, 100, 0.5)}
              {num('Y (% top)', 'y', 0, 100, 0.5)}
              {num('Width (%)', 'width', 0, 100, 0.5)}
              {num('Height (%)', 'height', 0, 100, 0.5, { disabled: p.square })}
            </div>
            <label className="check-row">
              <input type="checkbox" checked={p.square} onChange={(e) => p.onSquare(e.target.checked)} />
              Square?{' '}
            </label>
          </fieldset>
          <fieldset>
            <legend>
              Filter{' '}
              {f.filterKind === 'threshold' && <span className="colour-dot" style={{ background: colour }} title="Color of text to be detected" />}
            </legend>
            <label className="editor-field wide">
              <span>Kind</span>
              <select value={f.filterKind} onChange={(e) => p.onChange({ filterKind: e.target.value as FilterKind })} onBlur={p.onCommit}>
                <option value="none">None</option>
                <option value="threshold">Colour threshold</option>
                {(p.adaptiveFilter || f.filterKind === 'adaptive-threshold') && (
                  <option value="adaptive-threshold">Brightness / contrast (adaptive)</option>
                )}
              </select>
            </label>
            {f.filterKind === 'threshold' && (
              <>
                <div className="editor-grid">
                  {num('Red', 'red', 0, 255, 1)}
                  {num('Green', 'green', 0, 255, 1)}
                  {num('Blue', 'blue', 0, 255, 1)}
                  {num('Threshold', 'threshold', 0, 255, 1)}
                </div>
                <div className="picker-row">
                  <button
                    className={'picker-button' + (p.picking ? ' picking' : '')}
                    disabled={p.pickerDisabled}
                    title={'Pick color from video' + (p.pickerDisabled ? ' (available after video is loaded)' : '')}
                    aria-label="Pick color from video"
                    onClick={(e) => p.onPick(e.currentTarget)}
                  >
                    {'\u{1F3A8}'}
                  </button>
                  {p.canUndo && (
                    <span className="undo-offer">
                      Color applied!{' '}
                      <button className="small-button" onClick={p.onUndo}>
                        Undo
                      </button>
                    </span>
                  )}
                </div>
              </>
            )}
            {f.filterKind === 'adaptive-threshold' && (
              <>
                <label className="editor-field wide" title="Whether the text is lighter or darker than what is around it, whatever its colour">
                  <span>Text is</span>
                  <select value={f.adaptiveText} onChange={(e) => p.onChange({ adaptiveText: e.target.value as EditorFields['adaptiveText'] })} onBlur={p.onCommit}>
                    <option value="lighter">lighter than its surroundings</option>
                    <option value="darker">darker than its surroundings</option>
                  </select>
                </label>
                <label className="editor-field wide">
                  <span>Method</span>
                  <select value={f.adaptiveMethod} onChange={(e) => p.onChange({ adaptiveMethod: e.target.value as EditorFields['adaptiveMethod'] })} onBlur={p.onCommit}>
                    <option value="sauvola">Sauvola</option>
                    <option value="otsu">Otsu per tile</option>
                  </select>
                </label>
                <div className="editor-grid">
                  {num('Window (% of region height)', 'windowPercent', 1, 400, 5, { title: 'Side of the neighbourhood each pixel is compared with' })}
                  {num('Sauvola k', 'k', 0, 1, 0.05, { disabled: f.adaptiveMethod !== 'sauvola', title: 'How far below the local mean a pixel must be to count as text' })}
                </div>
              </>
            )}
          </fieldset>
        </>
      )}

      {/* A linked trigger shares the recognition of the trigger it links to. */}
      {p.linkedTo === undefined && (
        <fieldset className="editor-recognizer">
          <legend>Recognition</legend>
          <label className="editor-field wide">
            <span>Recognizer</span>
            <select value={f.recognizer} onChange={(e) => p.onChange({ recognizer: e.target.value as RecognizerKind })} onBlur={p.onCommit}>
              <option value="ocr">Text (OCR)</option>
              <option value="tensorflow">Image classifier</option>
              {f.recognizer === 'other' && (
                <option value="other" disabled>
                  Other (kept as configured)
                </option>
              )}
            </select>
          </label>
          {f.recognizer === 'tensorflow' && (
            <label className="editor-field wide" title="The saved-model folder of the classifier; class 0 makes a clip">
              <span>Model folder</span>
              <div className="folder-row">
                <input
                  type="text"
                  placeholder="choose a folder"
                  spellCheck={false}
                  value={f.modelDir}
                  onChange={(e) => p.onChange({ modelDir: e.target.value })}
                  onBlur={p.onCommit}
                />
                <button className="small-button" onClick={p.onChooseModelFolder}>
                  Choose…
                </button>
              </div>
            </label>
          )}
          {f.readsText && (
            <div className="editor-recognition">
              <label className="editor-field wide" title="The only characters the text may contain; empty: any">
                <span>Characters</span>
                <input
                  type="text"
                  placeholder="any"
                  spellCheck={false}
                  value={f.characters}
                  onChange={(e) => p.onChange({ characters: e.target.value })}
                  onBlur={p.onCommit}
                />
              </label>
              <label className="editor-field wide" title="How the text in the region is laid out">
                <span>Layout</span>
                <select value={f.layout} onChange={(e) => p.onChange({ layout: e.target.value as TextLayout })} onBlur={p.onCommit}>
                  <option value="auto">Auto</option>
                  <option value="line">One line</option>
                  <option value="word">One word</option>
                  <option value="block">Block</option>
                </select>
              </label>
              {p.pixelFont && <PixelFont {...p.pixelFont} />}
            </div>
          )}
        </fieldset>
      )}

      {f.recognizer !== 'tensorflow' && (
        <fieldset>
          <legend>Parser</legend>
          <label className="editor-field wide">
            <span>Type</span>
            <select
              value={f.parserType}
              onChange={(e) => p.onChange({ parserType: e.target.value as EditorFields['parserType'] })}
              onBlur={p.onCommit}
            >
              <option value="regex">Text/Regex</option>
              <option value="stat-tracker">Stat Tracker</option>
            </select>
          </label>
          {text('Text/Regex', 'pattern', p.patternError && <span className="field-error">{p.patternError}</span>, <PatternHelp statTracker={f.parserType === 'stat-tracker'} />)}
          {f.parserType === 'stat-tracker' && (
            <div className="clip-when">
              <span>Record clip when:</span>
              <select value={f.clipWhen} onChange={(e) => p.onChange({ clipWhen: e.target.value })} onBlur={p.onCommit}>
                <option value="stat-increases-by">stat increases by</option>
                <option value="stat-equals">stat equals</option>
                <option value="never">never</option>
              </select>
              {f.clipWhen !== 'never' && (
                <input
                  type="number"
                  min={0}
                  step={1}
                  aria-label="Clip condition value"
                  value={f.clipValue}
                  onChange={(e) => p.onChange({ clipValue: Number(e.target.value) })}
                  onBlur={p.onCommit}
                />
              )}
            </div>
          )}
          {f.parserType === 'stat-tracker' && (
            <div className="stat-trust" role="group" aria-label="Which readings count">
              <span className="trust-heading">
                Which readings count
                <HelpMark className="trust-help" label="About which readings count">
                  <span>
                    👉 <b>Matches required</b>: equal readings in a row that confirm a new value.
                  </span>
                  <span>
                    👉 <b>A lone reading that jumps</b> away from the value before it and agrees with neither of the two readings after
                    it is a misread (a 6 read for a 0). 0 takes a jump of any size.
                  </span>
                  <span>
                    👉 <b>A partial reading</b> holds only some of the digits of the value before it (101 read as 11 while a
                    sprite covers the 0); it counts only when the readings after it confirm it.
                  </span>
                  <span>
                    👉 <b>Confidence</b>: the OCR engine rates every reading; one rated lower is ignored. 0 % never ignores.
                  </span>
                  <span>The stats graph marks ignored readings with a cross; the preview says why.</span>
                </HelpMark>
              </span>
              <div className="editor-grid">
                {num('Matches required', 'matchesRequired', 1, 10, 1, { title: 'Consecutive equal readings that confirm a new value' })}
              </div>
              <label className="trust-row" title="A reading that jumps away from the readings before and after it, and is not between them, is a misread">
                <input type="checkbox" checked={f.ignoreLoneJumps} onChange={(e) => p.onChange({ ignoreLoneJumps: e.target.checked })} onBlur={p.onCommit} />
                <span>Ignore a lone reading that jumps by more than</span>
                <span className="trust-value">
                  <NumberField
                    value={f.jumpAmount}
                    min={0}
                    max={1e12}
                    step={1}
                    disabled={!f.ignoreLoneJumps}
                    label="Lone jump amount"
                    onValue={(v) => p.onChange({ jumpAmount: v })}
                    onCommit={p.onCommit}
                  />
                </span>
              </label>
              <label className="trust-row" title="A reading with only some of the digits of the value before it is a number partly covered">
                <input
                  type="checkbox"
                  checked={f.ignorePartialReadings}
                  onChange={(e) => p.onChange({ ignorePartialReadings: e.target.checked })}
                  onBlur={p.onCommit}
                />
                <span>Ignore a partial reading (some digits covered)</span>
              </label>
              <label className="trust-row no-check" title="Tesseract's confidence in the word it read; 0 % consults it never">
                <span>Ignore readings the OCR engine rates below</span>
                <span className="trust-value">
                  <NumberField
                    value={f.minConfidencePercent}
                    min={0}
                    max={100}
                    step={5}
                    label="Lowest OCR confidence in percent"
                    onValue={(v) => p.onChange({ minConfidencePercent: v })}
                    onCommit={p.onCommit}
                  />
                  % confidence
                </span>
              </label>
            </div>
          )}
        </fieldset>
      )}

      <fieldset>
        <legend>Clip</legend>
        <div className="editor-grid">
          {num('Before (s)', 'before', 0, 600, 1, { title: 'How early to start the clip before the trigger event' })}
          {num('After (s)', 'after', 0, 600, 1, { title: 'How long to continue a clip after the trigger event' })}
          {num('Weight', 'weight', 0, 100, 1, { title: "What each result adds to a clip's score" })}
        </div>
        <div className="streak-condition">
          <label className="check-row" title="One clip per streak, spanning it, labelled with its count; single results make no clip">
            <input type="checkbox" checked={f.streak} onChange={(e) => p.onChange({ streak: e.target.checked })} onBlur={p.onCommit} />
            Only streaks: at least N results within W seconds
          </label>
          <div className={'editor-grid' + (f.streak ? '' : ' off')}>
            {num('At least (N)', 'streakCount', 2, 99, 1, { disabled: !f.streak, title: 'Results of this trigger a streak needs' })}
            {num('Within (W s)', 'streakWithin', 0.5, 600, 0.5, { disabled: !f.streak, title: 'Seconds the results must fit in' })}
          </div>
        </div>
      </fieldset>

      <fieldset>
        <legend>Export</legend>
        <div className="export-json-buttons">
          <button className="small-button" onClick={p.onExportTrigger}>
            Export trigger JSON
          </button>
          <button className="small-button" onClick={p.onExportAll}>
            Export all trigger JSON
            <br />
            for this game config
          </button>
        </div>
      </fieldset>
    </section>
  );
}

/** A number field that keeps the typed text while it has the focus (so "1." or
 *  "-" can be typed); values outside the range are taken as typed. */
function NumberField(props: {
  value: number;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  /** The field's accessible name, when no label element names it. */
  label?: string;
  onValue: (value: number) => void;
  onCommit: () => void;
}) {
  const shown = Number.isFinite(props.value) ? String(Math.round(props.value * 1000) / 1000) : '';
  const [text, setText] = useState<string | null>(null);
  return (
    <input
      type="number"
      min={props.min}
      max={props.max}
      step={props.step}
      disabled={props.disabled}
      aria-label={props.label}
      value={text ?? shown}
      onFocus={() => setText(shown)}
      onChange={(e) => {
        setText(e.target.value);
        const value = e.target.valueAsNumber;
        if (Number.isFinite(value)) props.onValue(value);
      }}
      onBlur={() => {
        setText(null);
        props.onCommit();
      }}
    />
  );
}

/** The "?" beside the pattern, with what the pattern does for the parser kind. */
function PatternHelp(props: { statTracker: boolean }) {
  return (
    <HelpMark className="pattern-help" label="About the pattern">
      {props.statTracker ? (
        <>
          <span>
            The number to track: the first match of this pattern (a regular expression, upper and lower case differ) is read as a whole number.
          </span>
          <span>
            👉 <code>\d+</code> reads the first run of digits, as in "SCORE 0025800"
          </span>
          <span>
            👉 <code>{'\\d+(?=\\s*$)'}</code> reads the last number on the line
          </span>
          <span>Text in which it finds nothing is not a reading.</span>
        </>
      ) : (
        <>
          <span>A clip is made when the recognised text contains a match of this pattern (a regular expression; upper and lower case alike).</span>
          <span>
            👉 <code>KILL</code> matches "Kill" and "KILLED"
          </span>
          <span>
            👉 <code>{'[kK][1iIlL]{1,3}'}</code> also takes the usual misreads of "Kill"
          </span>
        </>
      )}
    </HelpMark>
  );
}
