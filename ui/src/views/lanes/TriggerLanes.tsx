// The trigger lanes under the player: a time scale over them, one 40 px lane
// per trigger of the selected configuration with its clips of the selected
// input as markers, and a one-pixel cursor line at the playback position. A
// click on the scale or on a track (not on a marker) seeks the player there.
// The lanes scroll as a group under the scale. (On screen these are the
// "Clips Timeline"; in code "timeline" names only the editor timeline files an
// export writes.)
import { observer } from 'mobx-react-lite';
import { memo, useEffect, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { tickLabel, timeTicks } from './timeScale';
import { PencilIcon } from '../icons';
import './triggerLanes.css';

export interface LaneTrigger {
  id: string;
  title: string;
  enabled: boolean;
}

export interface LaneClip {
  start: number;
  end: number;
  type: string;
}

export interface TriggerLanesProps {
  triggers: readonly LaneTrigger[];
  /** Clips of the selected input, in store order. */
  clips: readonly LaneClip[];
  /** Duration of the selected input; 0 when unknown. */
  duration: number;
  /** Whether the row's trigger is open in the editor. Rows stand for trigger
   *  objects: two triggers may share an id, and each row acts on its own. */
  isEditing: (trigger: LaneTrigger) => boolean;
  /** The cursor line (its own component, so the rows do not redraw per frame). */
  cursor: ReactNode;
  onEdit: (trigger: LaneTrigger) => void;
  onToggleEnabled: (trigger: LaneTrigger) => void;
  onPlayClip: (clip: LaneClip) => void;
  /** Seeks the player to a time of the selected input (seconds). */
  onSeek?: (time: number) => void;
  /** Placed after the rows (the add-trigger button). */
  footer?: ReactNode;
}

export const TriggerLanes = observer(function TriggerLanes(props: TriggerLanesProps) {
  const byTrigger = new Map<string, LaneClip[]>();
  for (const clip of props.clips) {
    const list = byTrigger.get(clip.type);
    if (list) list.push(clip);
    else byTrigger.set(clip.type, [clip]);
  }
  const scaled = props.triggers.length > 0 && props.duration > 0;
  return (
    <div className="timelines scroll-thin">
      {scaled && <TimeScale duration={props.duration} onSeek={props.onSeek} />}
      <div className="timeline-grid">
        {scaled && <TickLines duration={props.duration} />}
        {props.triggers.map((trigger, i) => (
          <Lane
            key={i}
            trigger={trigger}
            clips={byTrigger.get(trigger.id) ?? EMPTY}
            duration={props.duration}
            editing={props.isEditing(trigger)}
            onEdit={props.onEdit}
            onToggleEnabled={props.onToggleEnabled}
            onPlayClip={props.onPlayClip}
            onSeek={props.onSeek}
          />
        ))}
        {/* No cursor without a video to be in. */}
        {props.triggers.length > 0 && props.duration > 0 && <div className="timeline-cursor-layer">{props.cursor}</div>}
      </div>
      {props.footer}
    </div>
  );
});

const EMPTY: LaneClip[] = [];

interface RowProps {
  trigger: LaneTrigger;
  clips: readonly LaneClip[];
  duration: number;
  editing: boolean;
  onEdit: (trigger: LaneTrigger) => void;
  onToggleEnabled: (trigger: LaneTrigger) => void;
  onPlayClip: (clip: LaneClip) => void;
  onSeek?: (time: number) => void;
}

/** The time at the pointer's position over a track `element` of a `duration` s video. */
function timeAt(event: MouseEvent<HTMLElement>, element: HTMLElement, duration: number): number {
  const r = element.getBoundingClientRect();
  return r.width > 0 ? Math.min(duration, Math.max(0, ((event.clientX - r.left) / r.width) * duration)) : 0;
}

/** The ticks over the tracks (about one per 80 px), labelled; clicking seeks. */
function TimeScale(props: { duration: number; onSeek?: (time: number) => void }) {
  const track = useRef<HTMLDivElement>(null);
  const width = useWidth(track);
  const ticks = timeTicks(props.duration, Math.max(2, Math.floor(width / 80)));
  return (
    <div className="timeline-scale">
      <div className="timeline-scale-spacer" />
      <div
        className="timeline-scale-track"
        ref={track}
        title="Click to go to this time"
        onClick={(e) => props.onSeek?.(timeAt(e, e.currentTarget, props.duration))}
      >
        {ticks.map((t) => (
          <span key={t} className={'timeline-tick' + (t > props.duration * 0.97 ? ' last' : '')} style={{ left: (t / props.duration) * 100 + '%' }}>
            {tickLabel(t, props.duration)}
          </span>
        ))}
      </div>
    </div>
  );
}

/** Faint lines at the scale's ticks, across every row. */
function TickLines(props: { duration: number }) {
  const layer = useRef<HTMLDivElement>(null);
  const width = useWidth(layer);
  const ticks = timeTicks(props.duration, Math.max(2, Math.floor(width / 80)));
  return (
    <div className="timeline-tick-layer" ref={layer}>
      {ticks.map((t) => (
        <span key={t} className="timeline-tick-line" style={{ left: (t / props.duration) * 100 + '%' }} />
      ))}
    </div>
  );
}

/** The element's width, followed as it changes. */
function useWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

const Lane = observer(function Lane(props: RowProps) {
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
      <div
        className="timeline-track"
        onClick={(e) => {
          if (duration > 0 && e.target === e.currentTarget) props.onSeek?.(timeAt(e, e.currentTarget, duration));
        }}
      >
        {props.clips.map((clip, i) => (
          <Marker key={i} clip={clip} start={clip.start} end={clip.end} duration={duration} onPlay={props.onPlayClip} />
        ))}
      </div>
    </div>
  );
});

/** `start` and `end` come as values (stores edit clips in place). */
const Marker = memo(function Marker(props: {
  clip: LaneClip;
  start: number;
  end: number;
  duration: number;
  onPlay: (clip: LaneClip) => void;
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
export const LaneCursor = observer(function LaneCursor(props: { time: () => number; duration: () => number }) {
  const d = props.duration();
  const pos = d > 0 ? (props.time() / d) * 100 : 0;
  return <div className="timeline-cursor" style={{ left: Math.min(Math.max(pos, 0), 100) + '%' }} />;
});
