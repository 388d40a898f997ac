// One clip card of the export panel's list. Fixed height so the list can be
// windowed; the trim rows and actions show while the card is hovered, focused
// or selected.
import { memo, type ReactNode } from 'react';
import { formatTimestamp } from '../texts';

export const CLIP_CARD_HEIGHT = 104;

export interface ClipCardClip {
  start: number;
  end: number;
  type: string;
}

export type TrimField = 'start' | 'end';

export interface ClipCardProps {
  /** The clip's fields as values: stores edit clips in place. */
  start: number;
  end: number;
  type: string;
  /** Position in the list as shown, from 0 (the callbacks get it). */
  index: number;
  /** The clip's number (its position in the store, from 1); default index + 1. */
  number?: number;
  /** Detections inside the clip, weighted; absent: not shown. */
  score?: number;
  /** Detections of the streak the clip spans ("×3"). */
  streak?: number;
  selected: boolean;
  /** Selected and the player is playing. */
  playing: boolean;
  thumbnailUrl?: string | null;
  /** The playback fill; rendered only for the selected card. */
  progressFill?: ReactNode;
  onPlayToggle: (index: number) => void;
  onTrim: (index: number, field: TrimField, delta: 1 | -1) => void;
  onSave: (index: number) => void;
  onShowFrame: (index: number) => void;
  onRemove: (index: number) => void;
}

/** Which trim buttons are disabled for a clip. The end plus button never is. */
export function trimDisabled(clip: ClipCardClip) {
  return {
    startMinus: clip.start <= 0,
    startPlus: clip.start >= clip.end,
    endMinus: clip.end <= clip.start || clip.end <= 0,
    endPlus: false,
  };
}

/** A score as the card shows it: whole numbers as they are, others to one decimal. */
export function scoreText(score: number): string {
  return Number.isInteger(score) ? String(score) : score.toFixed(1);
}

const COMPACT = new Intl.NumberFormat('en', { notation: 'compact', maximumSignificantDigits: 2 });

/** The score as the thumbnail's badge shows it: from 1000 on shortened to two figures ("2.8K", "20K"), so it never runs into the duration. */
export function badgeScoreText(score: number): string {
  return Math.abs(score) < 1000 ? scoreText(score) : COMPACT.format(score);
}

export const ClipCard = memo(function ClipCard(props: ClipCardProps) {
  const { index } = props;
  const number = props.number ?? index + 1;
  const streak = props.streak ? ` ×${props.streak}` : '';
  const clip = { start: props.start, end: props.end, type: props.type };
  const disabled = trimDisabled(clip);
  return (
    <div
      className={'clip-card' + (props.selected ? ' selected' : '')}
      tabIndex={0}
      data-index={index}
      aria-label={`Clip ${number}, ${clip.type}${streak}${props.score === undefined ? '' : `, score ${scoreText(props.score)}`}`}
    >
      <div className="clip-top">
        <button
          className="clip-thumb"
          onClick={() => props.onPlayToggle(index)}
          aria-label={props.playing ? 'pause' : 'play'}
          style={props.thumbnailUrl ? { backgroundImage: `url("${props.thumbnailUrl}")` } : undefined}
        >
          <span className="clip-index">#{number}</span>
          {props.streak ? <span className="clip-streak" title={`A streak of ${props.streak}`}>×{props.streak}</span> : null}
          {props.score !== undefined && (
            <span className="clip-score" title={`Score ${scoreText(props.score)}: the results inside the clip, each weighted by its trigger`}>
              ★{badgeScoreText(props.score)}
            </span>
          )}
          <span className="clip-tag" title={clip.type}>
            {clip.type}
          </span>
          <span className={'clip-icon ' + (props.playing ? 'icon-pause' : 'icon-play')} role="img" aria-label={props.playing ? 'pause' : 'play'} />
          <span className="clip-duration">{Math.round(clip.end - clip.start)}s</span>
          <span className="clip-fill-track">{props.progressFill}</span>
        </button>
        <div className="clip-summary">
          <span className="clip-summary-type">
            {clip.type}
            {streak}
          </span>
          <span className="clip-summary-times">
            {formatTimestamp(clip.start)}{'\u2009–\u2009'}{formatTimestamp(clip.end)}
          </span>
        </div>
        <div className="clip-info">
          <TrimRow
            label="Start:"
            value={clip.start}
            minusDisabled={disabled.startMinus}
            plusDisabled={disabled.startPlus}
            onStep={(d) => props.onTrim(index, 'start', d)}
          />
          <TrimRow
            label="End:"
            value={clip.end}
            minusDisabled={disabled.endMinus}
            plusDisabled={disabled.endPlus}
            onStep={(d) => props.onTrim(index, 'end', d)}
          />
          <div className="clip-actions">
            <button className="small-button" onClick={() => props.onSave(index)}>
              Save
            </button>
            <button className="small-button clip-remove" onClick={() => props.onRemove(index)}>
              Remove
            </button>
          </div>
        </div>
      </div>
      <button className="small-button clip-show-frame" onClick={() => props.onShowFrame(index)}>
        See frame that triggered clip
      </button>
    </div>
  );
});

function TrimRow(props: {
  label: string;
  value: number;
  minusDisabled: boolean;
  plusDisabled: boolean;
  onStep: (delta: 1 | -1) => void;
}) {
  const name = props.label.slice(0, -1).toLowerCase();
  return (
    <div className="trim-row">
      <span className="trim-label">{props.label}</span>
      <button
        className="trim-button"
        disabled={props.minusDisabled}
        aria-label={`${name} minus one second`}
        onClick={() => props.onStep(-1)}
      >
        −
      </button>
      <span className="trim-value">{formatTimestamp(props.value)}</span>
      <button
        className="trim-button"
        disabled={props.plusDisabled}
        aria-label={`${name} plus one second`}
        onClick={() => props.onStep(1)}
      >
        +
      </button>
    </div>
  );
}
