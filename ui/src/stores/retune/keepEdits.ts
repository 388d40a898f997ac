// What happens to the user's own edits when clips are re-derived. A clip is
// known by its input, trigger and trigger time (padding changes keep those).
// Compared with the clips the stored results gave last time (the snapshot):
// - a clip still exactly as derived is replaced by the new derivation;
// - a clip the user trimmed, or added (no exact match in the snapshot), is kept
//   as it is, and a newly derived clip with the same trigger time is dropped
//   in its favour;
// - a derived clip the user removed stays removed: a new clip with its trigger
//   time is not added again.
// Without a snapshot every current clip counts as the user's. Pure function.
import type { Clip } from '../../domain/clips/clip';

export interface KeptClips {
  /** The input's clips of the re-derived triggers after re-derivation. */
  clips: Clip[];
  /** Clips the user edited that were kept. */
  kept: number;
  /** Newly derived clips left out because the user removed them. */
  stillRemoved: number;
}

const key = (c: Clip) => `${c.type}\u0000${c.triggerTime}`;
const same = (a: Clip, b: Clip) => a.type === b.type && a.start === b.start && a.end === b.end && a.triggerTime === b.triggerTime;

/** `current` and `snapshot`: the input's clips of the re-derived triggers now and as last derived. */
export function keepUserEdits(current: readonly Clip[], snapshot: readonly Clip[] | null, derived: readonly Clip[]): KeptClips {
  const untouched = new Set<Clip>();
  if (snapshot) {
    const byKey = new Map<string, Clip[]>();
    for (const s of snapshot) byKey.set(key(s), [...(byKey.get(key(s)) ?? []), s]);
    for (const c of current) if (byKey.get(key(c))?.some((s) => same(s, c))) untouched.add(c);
  }
  const edited = current.filter((c) => !untouched.has(c));
  const claimed = new Set(edited.map(key));
  const removed = new Set<string>();
  if (snapshot) {
    const present = new Set(current.map(key));
    for (const s of snapshot) if (!present.has(key(s))) removed.add(key(s));
  }
  let stillRemoved = 0;
  const fresh: Clip[] = [];
  for (const d of derived) {
    if (claimed.has(key(d))) continue;
    if (removed.has(key(d))) {
      stillRemoved++;
      continue;
    }
    fresh.push(d);
  }
  const clips = [...fresh, ...edited].sort((a, b) => a.triggerTime - b.triggerTime || a.start - b.start);
  return { clips, kept: edited.length, stillRemoved };
}
