// The clip cards of the export panel in store order, windowed: only the cards in
// view (plus a few) are in the page, so 10,000 clips cost what 10 do.
import { List, type RowComponentProps } from 'react-window';
import { CLIP_CARD_HEIGHT, ClipCard, type ClipCardClip, type ClipCardProps } from './ClipCard';
import type { ReactNode } from 'react';
import './clips.css';

export type ClipListProps = Pick<
  ClipCardProps,
  'onPlayToggle' | 'onTrim' | 'onSave' | 'onShowFrame' | 'onRemove'
> & {
  clips: readonly ClipCardClip[];
  selectedIndex: number;
  playing: boolean;
  /** The playback fill of the selected card. */
  selectedFill?: ReactNode;
  thumbnail?: (index: number) => string | null;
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

function ClipRow({ index, style, list }: RowComponentProps<{ list: ClipListProps }>) {
  const selected = index === list.selectedIndex;
  const clip = list.clips[index];
  return (
    <div className="clip-slot" style={style}>
      <ClipCard
        start={clip.start}
        end={clip.end}
        type={clip.type}
        index={index}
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
}
