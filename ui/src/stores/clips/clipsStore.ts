// Every clip of every input, in insertion order, with the clip under the
// playback position (`selectedClip`) and the clip being played
// (`playingClip`). Stored whole under "clips" after each change (once per
// user-interface event). Observable: views redraw on `clips` / `revision`,
// `selectedClip` and `playingClip`. Interface thread only.
import { action, computed, makeObservable, observable, observableRef } from 'mobx';
import type { Shell } from '../../shell/api';
import { log } from '../../support/log';
import { StoreWriter, readStoredList, reportUnreadable } from '../persist';
import { NoticeBoard } from '../notices/noticeBoard';
import type { InputsStore } from '../inputs/inputsStore';
import type { SeriesStore } from '../series/seriesStore';
import { toJsonText } from '../../domain/json';
import type { Clip } from '../../domain/clips/clip';
import { formatTimestamp } from '../../domain/clips/formatTimestamp';
import { mergeClip, type ClipSource } from '../../domain/clips/mergeClip';
import { Detections } from '../../domain/clips/detections';
import { placeStreakClip, type Streak } from '../../domain/clips/streak';
import { errorText } from '../../support/errors';

export type { ClipSource } from '../../domain/clips/mergeClip';

/** The outcome of writing one file; `error` is absent on success. */
export interface FileResult {
  videoPath: string;
  error?: string;
}

const CLIPS_KEY = 'clips';

export class ClipsStore {
  revision = 0;
  selectedClip: Clip | null = null;
  playingClip: Clip | null = null;

  #list: Clip[] = [];
  /** The detections of this session by input path (scores follow them; clips
   *  restored from the store keep their stored score until their input is scanned). */
  #detections = new Map<string, Detections>();
  /** The clip of each streak of this session. */
  #streakClips = new WeakMap<Streak, Clip>();
  readonly #writer: StoreWriter;

  constructor(
    private readonly shell: Shell,
    private readonly inputs: InputsStore,
    private readonly series: SeriesStore,
    /** Where dropped entries and failed writes are shown. */
    private readonly notices: NoticeBoard = new NoticeBoard(),
  ) {
    // During processing clips change with many results a second: the list is
    // written at most once a second (and at once on flush, when closing).
    this.#writer = new StoreWriter(shell, CLIPS_KEY, () => JSON.stringify(this.#list.map(storedClip), null, 2), '[clips]', 1000, notices);
    makeObservable(this, {
      revision: observable,
      selectedClip: observableRef,
      playingClip: observableRef,
      clips: computed,
      clipsOfSelectedInput: computed,
      publish: action,
      addClip: action,
      addDetection: action,
      addStreakClip: action,
      updateClip: action,
      trimClip: action,
      removeClip: action,
      replaceClips: action,
      clearClips: action,
      updateClipSelection: action,
      load: action,
    });
    const player = inputs.player;
    player.onFrame((time) => this.updateClipSelection(time));
    inputs.onRemoved((input) => {
      if (!input || this.selectedClip?.inputPath === input.path) this.#select(null);
    });
    inputs.onMetadata(() => {
      this.publish();
      this.#writer.schedule();
    });
  }

  /** Every clip in insertion order. */
  get clips(): readonly Clip[] {
    void this.revision;
    return this.#list.slice();
  }

  /** The list without tracking or copying (hot paths; do not modify). */
  get list(): readonly Clip[] {
    return this.#list;
  }

  /** Clips of the selected input, in store order. */
  get clipsOfSelectedInput(): Clip[] {
    void this.revision;
    const path = this.inputs.selected?.path;
    return path === undefined ? [] : this.#list.filter((c) => c.inputPath === path);
  }

  publish(): void {
    this.revision++;
  }

  /** Loads the stored clips (start-up): clips that do not read are dropped, an unreadable value gives none (both shown). */
  async load(): Promise<void> {
    let list: Clip[] = [];
    try {
      const text = await this.shell.store.get(CLIPS_KEY);
      if (text !== null) list = readStoredList(text, readStoredClip, { tag: '[clips]', what: 'clips', notices: this.notices });
    } catch (error) {
      reportUnreadable('[clips] Could not read the stored clips:', 'clips', error, this.notices);
    }
    action(() => {
      this.#list = list;
      this.publish();
    })();
  }

  /**
   * Adds a clip for a detection at `time`, padded by the trigger's seconds and
   * kept inside the selected input's duration; grows the first clip of the same
   * trigger and input that overlaps it instead, when there is one. The
   * detection counts `weight` (default: the trigger's weight) in scores.
   */
  addClip(time: number, trigger: ClipSource & { weight?: number }, inputPath: string, weight = trigger.weight ?? 1): void {
    this.#record(time, weight, inputPath);
    const outcome = mergeClip(this.#list, time, trigger, inputPath, this.inputs.selectedDuration);
    if (!outcome) {
      this.publish();
      this.#writer.schedule();
      return;
    }
    this.#detections.get(inputPath)!.score(outcome.clip);
    if (!outcome.added) {
      this.updateClip(outcome.clip);
      return;
    }
    this.publish();
    this.#writer.schedule();
  }

  /** A detection that makes no clip of its own (a streak trigger's): it counts in the scores of the clips around it. */
  addDetection(time: number, weight: number, inputPath: string): void {
    this.#record(time, weight, inputPath);
    this.publish();
    this.#writer.schedule();
  }

  /** Makes or grows the clip that spans `streak`, labelled with its count. */
  addStreakClip(streak: Streak, trigger: ClipSource, inputPath: string): void {
    const { clip } = placeStreakClip(this.#list, this.#streakClips, streak, trigger, inputPath, this.inputs.selectedDuration);
    this.#detections.get(inputPath)?.score(clip);
    this.publish();
    this.#writer.schedule();
  }

  /** The detections of this session of `inputPath`, if it was scanned or re-derived. */
  detectionsOf(inputPath: string): Detections | undefined {
    return this.#detections.get(inputPath);
  }

  #record(time: number, weight: number, inputPath: string): void {
    let detections = this.#detections.get(inputPath);
    if (!detections) this.#detections.set(inputPath, (detections = new Detections()));
    detections.add(time, weight);
    for (const clip of this.#list) {
      if (clip.inputPath === inputPath && clip.start <= time && time <= clip.end) clip.score = (clip.score ?? 0) + weight;
    }
  }

  /** Replaces the whole list at once (re-derivation, with the derived inputs'
   *  detections); detections of inputs left without clips are dropped. The
   *  selection follows the playback position again. */
  replaceClips(list: Clip[], detections?: ReadonlyMap<string, Detections>): void {
    this.#list = list;
    for (const [path, d] of detections ?? []) this.#detections.set(path, d);
    const paths = new Set(list.map((c) => c.inputPath));
    for (const path of [...this.#detections.keys()]) if (!paths.has(path) && !detections?.has(path)) this.#detections.delete(path);
    if (this.selectedClip && !list.includes(this.selectedClip)) this.#select(null);
    if (this.playingClip && !list.includes(this.playingClip)) this.playingClip = null;
    this.publish();
    this.#writer.schedule();
  }

  /** Publishes an edited clip (its score follows its new span) and stores the list. */
  updateClip(clip: Clip): void {
    this.#detections.get(clip.inputPath)?.score(clip);
    this.publish();
    this.#writer.schedule();
  }

  removeClip(clip: Clip): void {
    const index = this.#list.indexOf(clip);
    if (index < 0) return;
    this.#list.splice(index, 1);
    if (this.selectedClip === clip) this.#select(null);
    if (this.playingClip === clip) this.playingClip = null;
    this.publish();
    this.#writer.schedule();
  }

  /** Empties the clips and every stat-tracker series; nothing is selected. */
  clearClips(): void {
    this.#list = [];
    this.#detections.clear();
    this.series.clearStatSeries();
    this.#select(null);
    this.playingClip = null;
    this.publish();
    this.#writer.schedule();
  }

  /** Follows the playback position (every presented frame); stops a played clip at its end. */
  updateClipSelection(currentTime: number): void {
    const path = this.inputs.selected?.path;
    const playing = this.playingClip;
    let selected: Clip | null = null;
    if (playing && playing.inputPath === path && playing.start <= currentTime && currentTime <= playing.end) {
      selected = playing;
    } else if (path !== undefined) {
      for (const clip of this.#list) {
        if (clip.inputPath === path && clip.start <= currentTime && currentTime <= clip.end) {
          selected = clip;
          break;
        }
      }
    }
    this.#select(selected);
    if (playing && selected !== playing) {
      this.playingClip = null;
      this.inputs.player.pause();
    }
  }

  /** Plays the clip from its start (loading its input first when needed). */
  playClip(clip: Clip): void {
    this.#onClipInput(clip, () => {
      const player = this.inputs.player;
      player.withElement((element) => {
        element.currentTime = clip.start;
        action(() => (this.playingClip = clip))();
        player.play();
      });
    });
  }

  /** Shows the frame that triggered the clip, paused. */
  showTriggerFrame(clip: Clip): void {
    this.#onClipInput(clip, () => this.inputs.player.seek(clip.triggerTime));
  }

  /** Number of clips cut from `inputPath` (observable). */
  countOf(inputPath: string): number {
    void this.revision;
    let n = 0;
    for (const clip of this.#list) if (clip.inputPath === inputPath) n++;
    return n;
  }

  /** Moves the clip's start or end by `delta` seconds ("-" and "+" of a card). */
  trimClip(clip: Clip, field: 'start' | 'end', delta: number): void {
    clip[field] += delta;
    this.updateClip(clip);
  }

  /** Writes "clips.json" (every clip with its time stamp) into `clipsFolder`. */
  async writeClipsJson(clipsFolder: string): Promise<FileResult> {
    const path = clipsFolder + 'clips.json';
    const entries = this.#list.map((clip) => ({
      timestamp: formatTimestamp(clip.triggerTime),
      type: clip.type,
      inputPath: clip.inputPath,
      start: clip.start,
      end: clip.end,
      duration: clip.end - clip.start,
      triggerTime: clip.triggerTime,
      score: clip.score ?? 0,
      ...(clip.streak === undefined ? {} : { streak: clip.streak }),
    }));
    try {
      await this.shell.fs.writeText(path, toJsonText(entries));
      log.info(`[clips] Wrote clips JSON to ${path}`);
      return { videoPath: path };
    } catch (error) {
      log.error(`[clips] Error saving clips JSON to ${path}`);
      log.error(error);
      return { videoPath: path, error: errorText(error) };
    }
  }

  /** Writes any pending change now. */
  flush(): Promise<void> {
    return this.#writer.flush();
  }

  #select(clip: Clip | null): void {
    if (this.selectedClip !== clip) this.selectedClip = clip;
  }

  #onClipInput(clip: Clip, run: () => void): void {
    const player = this.inputs.player;
    if (this.inputs.selected?.path === clip.inputPath) {
      run();
      return;
    }
    const input = this.inputs.list.find((i) => i.path === clip.inputPath);
    if (!input) {
      log.warn(`[clip] Input with path ${clip.inputPath} not found (probably removed)`);
      return;
    }
    player.whenCanPlay(run);
    this.inputs.selectInput(input);
  }
}

function storedClip(clip: Clip): Clip {
  const stored: Clip = { start: clip.start, end: clip.end, type: clip.type, triggerTime: clip.triggerTime, inputPath: clip.inputPath };
  if (clip.score !== undefined) stored.score = clip.score;
  if (clip.streak !== undefined) stored.streak = clip.streak;
  return stored;
}

/** A stored clip in its loaded form, or null when a field is missing or of the wrong type. */
function readStoredClip(entry: unknown): Clip | null {
  if (typeof entry !== 'object' || entry === null) return null;
  const c = entry as Record<string, unknown>;
  const time = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
  if (!time(c.start) || !time(c.end) || !time(c.triggerTime) || typeof c.type !== 'string' || typeof c.inputPath !== 'string') return null;
  const clip: Clip = { start: c.start, end: c.end, type: c.type, triggerTime: c.triggerTime, inputPath: c.inputPath };
  // Score and streak count are optional (lists stored before them have neither).
  if (time(c.score) && c.score >= 0) clip.score = c.score;
  if (typeof c.streak === 'number' && Number.isInteger(c.streak) && c.streak >= 2) clip.streak = c.streak;
  return clip;
}
