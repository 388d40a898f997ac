// Per-trigger timeline rows under the player: one 40 px row per trigger of the
// selected configuration with its clips of the selected input as markers and a
// one-pixel cursor line at the playback position. The rows scroll as a group.
import { observer } from 'mobx-react-lite';
import { memo, type ReactNode } from 'react';
import { PencilIcon } from '../icons';
import './triggerLanes.css';

export interface TimelineTrigger {
  id: string;
  title: string;
  enabled: boolean;
}

export interface TimelineClip {
  start: number;
  end: number;
  type: string;
}

export interface TimelinesProps {
  triggers: readonly TimelineTrigger[];
  /** Clips of the selected input, in store order. */
  clips: readonly TimelineClip[];
  /** Duration of the selected input; 0 when unknown. */
  duration: number;
  /** Whether the row's trigger is open in the editor. Rows stand for trigger
   *  objects: two triggers may share an id, and each row acts on its own. */
  isEditing: (trigger: TimelineTrigger) => boolean;
  /** The cursor line (its own component, so the rows do not redraw per frame). */
  cursor: ReactNode;
  onEdit: (trigger: TimelineTrigger) => void;
  onToggleEnabled: (trigger: TimelineTrigger) => void;
  onPlayClip: (clip: TimelineClip) => void;
  /** Placed after the rows (the add-trigger button). */
  footer?: ReactNode;
}

export const Timelines = observer(function Timelines(props: TimelinesProps) {
  const byTrigger = new Map<string, TimelineClip[]>();
  for (const clip of props.clips) {
    const list = byTrigger.get(clip.type);
    if (list) list.push(clip);
    else byTrigger.set(clip.type, [clip]);
  }
  return (
    <div className="timelines scroll-thin">
      <div className="timeline-grid">
        {props.triggers.map((trigger, i) => (
          <TimelineRow
            key={i}
            trigger={trigger}
            clips={byTrigger.get(trigger.id) ?? EMPTY}
            duration={props.duration}
            editing={props.isEditing(trigger)}
            onEdit={props.onEdit}
            onToggleEnabled={props.onToggleEnabled}
            onPlayClip={props.onPlayClip}
          />
        ))}
        {/* No cursor without a video to be in. */}
        {props.triggers.length > 0 && props.duration > 0 && <div className="timeline-cursor-layer">{props.cursor}</div>}
      </div>
      {props.footer}
    </div>
  );
});

const EMPTY: TimelineClip[] = [];

interface RowProps {
  trigger: TimelineTrigger;
  clips: readonly TimelineClip[];
  duration: number;
  editing: boolean;
  onEdit: (trigger: TimelineTrigger) => void;
  onToggleEnabled: (trigger: TimelineTrigger) => void;
  onPlayClip: (clip: TimelineClip) => void;
}

const TimelineRow = observer(function TimelineRow(props: RowProps) {
  const { trigger, duration } = props;
  return (
    <div className={'timeline-row' + (props.editing ? ' editing' : '')} title={trigger.title} data-trigger={trigger.id}>
      <div
        className="timeline-name"
        title="Edit"
        tabIndex={0}
        onClick={() => props.onEdit(trigger)}
        onKeyDown={(e) => {
          if (e.target === e.currentTarget && (e.key === 'Enter' || e.key === ' ')) {
            e.preventDefault();
            props.onEdit(trigger);
          }
        }}
      >
        <span className={'timeline-title' + (trigger.enabled ? '' : ' disabled')}>{trigger.title}</span>
        {!trigger.enabled && <span className="timeline-disabled-note">(disabled)</span>}
        <span className="timeline-pencil">
          <PencilIcon />
        </span>
        <input
          type="checkbox"
          className="timeline-enabled"
          checked={trigger.enabled}
          title={trigger.enabled ? 'Disable' : 'Enable'}
          onClick={(e) => e.stopPropagation()}
          onChange={() => props.onToggleEnabled(trigger)}
        />
      </div>
      <div className="timeline-track">
        {props.clips.map((clip, i) => (
          <Marker key={i} clip={clip} start={clip.start} end={clip.end} duration={duration} onPlay={props.onPlayClip} />
        ))}
      </div>
    </div>
  );
});

/** `start` and `end` come as values (stores edit clips in place). */
const Marker = memo(function Marker(props: {
  clip: TimelineClip;
  start: number;
  end: number;
  duration: number;
  onPlay: (clip: TimelineClip) => void;
}) {
  const { clip, start, end, duration } = props;
  const left = duration > 0 ? (start / duration) * 100 : 0;
  const width = duration > 0 ? ((end - start) / duration) * 100 : 0;
  return (
    <button
      className="timeline-marker"
      style={{ left: left + '%', width: width + '%' }}
      aria-label={`Play clip at ${Math.round(clip.start)} s`}
      onClick={() => props.onPlay(clip)}
    />
  );
});

/** The cursor line at `time` of `duration`. */
export const TimelineCursor = observer(function TimelineCursor(props: { time: () => number; duration: () => number }) {
  const d = props.duration();
  const pos = d > 0 ? (props.time() / d) * 100 : 0;
  return <div className="timeline-cursor" style={{ left: Math.min(Math.max(pos, 0), 100) + '%' }} />;
});
