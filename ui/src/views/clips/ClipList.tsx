// The clip cards of the export panel in the order given (time or score), windowed: only the cards in
// view (plus a few) are in the page, so 10,000 clips cost what 10 do.
import { observer } from 'mobx-react-lite';
import { useEffect, useRef } from 'react';
import { List, type RowComponentProps } from 'react-window';
import { CLIP_CARD_HEIGHT, ClipCard, type ClipCardClip, type ClipCardProps } from './ClipCard';
import type { ReactNode } from 'react';
import './clips.css';

export type ClipListProps = Pick<
  ClipCardProps,
  'onPlayToggle' | 'onTrim' | 'onSave' | 'onShowFrame' | 'onRemove'
> & {
  clips: readonly (ClipCardClip & { score?: number; streak?: number })[];
  /** Each shown clip's number (its place in the store, from 1); default: its row + 1. */
  numbers?: readonly number[];
  selectedIndex: number;
  playing: boolean;
  /** The playback fill of the selected card. */
  selectedFill?: ReactNode;
  /** The thumbnail's address of the clip at `index` (observable), null while there is none. */
  thumbnail?: (index: number) => string | null;
  /** Called while the card at `index` is on screen; returns the call for when it leaves. */
  watchThumbnail?: (index: number) => () => void;
};

export function ClipList(props: ClipListProps) {
  if (props.clips.length === 0) return <div className="clip-list-empty">No clips yet...</div>;
  return (
    <List
      className="clip-list scroll-thin"
      rowComponent={ClipRow}
      rowCount={props.clips.length}
      rowHeight={CLIP_CARD_HEIGHT}
      rowProps={{ list: props }}
      overscanCount={4}
    />
  );
}

const ClipRow = observer(function ClipRow({ index, style, list }: RowComponentProps<{ list: ClipListProps }>) {
  const selected = index === list.selectedIndex;
  const clip = list.clips[index];
  const watch = useRef(list.watchThumbnail);
  watch.current = list.watchThumbnail;
  // Asks for the thumbnail while this card shows this clip.
  useEffect(() => watch.current?.(index), [clip, index]);
  return (
    <div className="clip-slot" style={style}>
      <ClipCard
        start={clip.start}
        end={clip.end}
        type={clip.type}
        index={index}
        number={list.numbers?.[index]}
        score={clip.score}
        streak={clip.streak}
        selected={selected}
        playing={selected && list.playing}
        thumbnailUrl={list.thumbnail?.(index) ?? null}
        progressFill={selected ? list.selectedFill : undefined}
        onPlayToggle={list.onPlayToggle}
        onTrim={list.onTrim}
        onSave={list.onSave}
        onShowFrame={list.onShowFrame}
        onRemove={list.onRemove}
      />
    </div>
  );
});
