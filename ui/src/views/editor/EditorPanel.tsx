// The trigger editor panel (left column while a trigger is edited). It holds no
// state of its own: the fields come in, every change goes out at once
// (`onChange`), and leaving a field asks for a save (`onCommit`).
import { useState, type ReactNode } from 'react';
import type { EditorFields } from '../../stores/editor/fields';
import type { TextLayout } from '../../domain';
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
  onChange: (change: Partial<EditorFields>) => void;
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
}

export function EditorPanel(p: EditorPanelProps) {
  const f = p.fields;
  const text = (label: string, key: 'title' | 'id' | 'pattern', extra?: ReactNode) => (
    <label className="editor-field wide">
      <span>{label}</span>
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
              Filter <span className="colour-dot" style={{ background: colour }} title="Color of text to be detected" />
            </legend>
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
          </fieldset>
        </>
      )}

      {/* A linked trigger shares the recognition of the trigger it links to. */}
      {f.readsText && p.linkedTo === undefined && (
        <fieldset className="editor-recognition">
          <legend>Recognition</legend>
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
        </fieldset>
      )}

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
        {text('Text/Regex', 'pattern', p.patternError && <span className="field-error">{p.patternError}</span>)}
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
      </fieldset>

      <fieldset>
        <legend>Clip</legend>
        <div className="editor-grid">
          {num('Before (s)', 'before', 0, 600, 1, { title: 'How early to start the clip before the trigger event' })}
          {num('After (s)', 'after', 0, 600, 1, { title: 'How long to continue a clip after the trigger event' })}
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
