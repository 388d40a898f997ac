// The application's root view: places every view in the frame and connects it
// to the stores (from `useStores()`). Each piece is its own observer, so a
// change redraws only the views that show it (the playback position redraws
// the cursor line and the selected card's fill, nothing else).
import { observer } from 'mobx-react-lite';
import { useCallback, useMemo } from 'react';
import type { Clip } from '../domain/clips/clip';
import type { Trigger } from '../domain';
import { EditorPanel } from './editor/EditorPanel';
import { PickerOverlay } from './editor/PickerOverlay';
import { JsonDialog } from './editor/JsonDialog';
import { NewConfigDialog } from './editor/NewConfigDialog';
import { PreviewOverlays } from './preview/PreviewOverlays';
import { RegionBox } from './editor/RegionBox';
import { PlusIcon } from './icons';
import { Frame } from './frame/Frame';
import { UpdatePanel } from './frame/UpdatePanel';
import { Welcome } from './frame/Welcome';
import { ProcessingSettings } from './frame/ProcessingSettings';
import { InputList } from './inputs/InputList';
import { Player } from './inputs/Player';
import { ClipList } from './clips/ClipList';
import { clipOrder } from '../domain/clips/order';
import { TriggerLanes, LaneCursor, type LaneTrigger } from './lanes/TriggerLanes';
import { ExportPanel } from './export/ExportPanel';
import { VerticalWindow } from './export/VerticalWindow';
import { StatusBar } from './status/StatusBar';
import { StatsGraph } from './status/StatsGraph';
import type { GraphTrigger } from './status/chartOptions';
import { applicationStep, secondsLeft, statusBarText, timeLeftText } from './texts';
import { useStores } from './stores';
import './base.css';

export interface AppSettings {
  chatUrl: string | null;
  siteUrl: string;
  downloadUrl: string;
}

export interface AppProps {
  settings: AppSettings;
}

/** A trigger row: what the row shows, and the trigger it acts on (ids may repeat). */
interface LaneOfTrigger extends LaneTrigger {
  trigger: Trigger;
}

/** What the stats graph needs of a trigger: a stat tracker's chart options. */
function graphTrigger(t: Trigger): GraphTrigger {
  const parser = t.parser as { type?: string; chartOptions?: Record<string, unknown> };
  return { id: t.id, title: t.title, statTracker: parser.type === 'stat-tracker', chartOptions: parser.chartOptions };
}

/** The selected configuration's triggers, read so that in-place edits (published by revision) redraw. */
function useSelectedTriggers(): readonly Trigger[] {
  const { configs } = useStores();
  void configs.revision;
  return configs.selectedTriggers;
}

export const App = observer(function App({ settings }: AppProps) {
  const { frame } = useStores();
  return (
    <Frame
      dropState={frame.dropState}
      updatePanel={<Update settings={settings} />}
      left={<Left />}
      stage={<Stage settings={settings} />}
      bottom={<Bottom />}
      right={<Export />}
      overlay={<EditorOverlays />}
    />
  );
});

/** The import panel, or the trigger editor while a trigger is edited. */
const Left = observer(function Left() {
  const { editor } = useStores();
  if (editor.fields) {
    return (
      <EditorPanel
        fields={editor.fields}
        square={editor.square}
        linkedTo={editor.linkedTo}
        patternError={editor.patternError}
        pickerDisabled={editor.pickerDisabled}
        picking={editor.picking}
        canUndo={editor.canUndo}
        adaptiveFilter={editor.adaptiveFilter}
        onChange={(c) => editor.change(c)}
        onChooseModelFolder={() => void editor.chooseModelFolder()}
        onCommit={() => editor.commit()}
        onSquare={(on) => editor.setSquare(on)}
        onPick={(b) => editor.pick(b)}
        onUndo={() => editor.undo()}
        onOpenLinked={(id) => editor.openTrigger(id)}
        onExportTrigger={() => editor.showTriggerJson()}
        onExportAll={() => editor.showConfigJson()}
        onDuplicate={() => editor.duplicate()}
        onDelete={() => editor.remove()}
        onClose={() => editor.close()}
        pixelFont={{
          known: editor.glyphs.known(editor.trigger),
          text: editor.glyphs.text,
          busy: editor.glyphs.busy,
          canTeach: editor.canTeachGlyphs,
          message: editor.glyphs.message,
          onText: (text) => editor.glyphs.setText(text),
          onTeach: () => void editor.teachGlyphs(),
          onForget: () => void editor.forgetGlyphs(),
        }}
      />
    );
  }
  return (
    <>
      <Inputs />
      <Settings />
    </>
  );
});

/** Dialogs and the colour picker's pointer box, above everything. */
const EditorOverlays = observer(function EditorOverlays() {
  const { editor } = useStores();
  const dialog = editor.dialog;
  return (
    <>
      <PickerOverlay picker={editor.picker} />
      {dialog?.kind === 'json' && <JsonDialog id={dialog.id} json={dialog.json} onClose={() => editor.closeDialog()} />}
      {dialog?.kind === 'new-config' && (
        <NewConfigDialog
          existingIds={dialog.existingIds}
          onCreate={(id, name) => editor.createConfig(id, name)}
          onClose={() => editor.closeDialog()}
        />
      )}
    </>
  );
});

const ConfigActions = observer(function ConfigActions() {
  const { editor } = useStores();
  return (
    <>
      <button className="small-button" onClick={() => editor.newConfig()}>
        New config
      </button>
      <button className="small-button" onClick={() => editor.openConfigFolder()}>
        Open config folder
      </button>
      {editor.hasSelectedConfig && (
        <button className="small-button" onClick={() => editor.deleteConfig()}>
          Delete config
        </button>
      )}
    </>
  );
});

/** The edited region as a box to draw, move and pull on the video. */
const Region = observer(function Region() {
  const { editor, player } = useStores();
  const r = editor.region;
  if (!r) return null;
  return (
    <RegionBox
      frameWidth={r.frameWidth}
      frameHeight={r.frameHeight}
      rect={r.rect}
      square={r.square}
      drawable={r.drawable}
      interactive={r.interactive}
      onChange={(rect, done) => editor.setRegion(rect, done)}
      onClick={() => player.togglePlayback()}
    />
  );
});

const Overlays = observer(function Overlays() {
  const o = useStores().editor.overlays;
  return <PreviewOverlays frameWidth={o.frameWidth} frameHeight={o.frameHeight} targets={o.targets} />;
});

const Update = observer(function Update({ settings }: { settings: AppSettings }) {
  const { frame, shell } = useStores();
  return (
    <UpdatePanel
      state={frame.updateState}
      version={frame.manifest?.version ?? null}
      error={frame.updateError}
      siteUrl={settings.siteUrl}
      downloadUrl={settings.downloadUrl}
      onUpdate={() => void frame.installUpdate()}
      onSkip={() => frame.skipUpdate()}
      onRelaunch={() => void frame.relaunch()}
      onOpenLink={(url) => void shell.open(url)}
    />
  );
});

const Inputs = observer(function Inputs() {
  const { inputs, clips, processing, retune, shell } = useStores();
  const list = inputs.inputs;
  // Read here, inside the observer, so progress, clip counts and stale marks
  // redraw the rows (InputList itself is not an observer).
  const rows = new Map(
    list.map((i) => [i.path, { progress: inputs.progressOf(i.path), clips: clips.countOf(i.path), stale: retune.stale.get(i.path) }]),
  );
  const byPath = (path: string, act: (input: NonNullable<ReturnType<typeof inputs.byPath>>) => void) => {
    const input = inputs.byPath(path);
    if (input) act(input);
  };
  return (
    <InputList
      inputs={list}
      selectedPath={inputs.selected?.path ?? null}
      state={processing.state}
      samplesPerSecond={processing.samplesPerSecond}
      clipCount={(path) => rows.get(path)?.clips ?? 0}
      progressOf={(path) => rows.get(path)?.progress}
      needsScan={(path) => rows.get(path)?.stale}
      addIsCurrentStep={applicationStep(list.length, processing.state) === 'add-videos'}
      onAddVideos={() => void inputs.pickVideos()}
      onClearAll={async () => {
        if (await shell.dialog.ask('Are you sure you want to clear all inputs?')) inputs.clearInputs();
      }}
      onSelect={(path) => byPath(path, (input) => inputs.selectInput(input))}
      onRemove={(path) => byPath(path, (input) => inputs.removeInput(input))}
    />
  );
});

const Settings = observer(function Settings() {
  const { configs, inputs, processing, retune } = useStores();
  const state = processing.state;
  const selected = configs.selectedConfig;
  void configs.revision;
  return (
    <ProcessingSettings
      configs={configs.configs}
      selectedConfigId={selected?.id ?? null}
      samplesPerSecond={processing.samplesPerSecond}
      saveScreenshots={processing.saveScreenshots}
      autoExport={processing.autoExport}
      fastDecode={processing.fastDecode}
      findEnabled={selected !== null && inputs.inputs.length > 0 && state !== 'started'}
      findIsCurrentStep={applicationStep(inputs.inputs.length, state) === 'find-clips'}
      started={state === 'started'}
      onSelectConfig={(id) => void configs.selectConfig(id)}
      onSamplesPerSecond={(_value, text) => processing.setSamplesPerSecondText(text)}
      rateError={processing.samplesPerSecondError}
      onSaveScreenshots={(on) => processing.setSaveScreenshots(on)}
      onAutoExport={(on) => processing.setAutoExport(on)}
      onFastDecode={(on) => processing.setFastDecode(on)}
      configActions={<ConfigActions />}
      // Offers to scan only the inputs whose stored results no longer hold.
      onFindClips={() => void retune.findClips()}
      onStop={() => void processing.stopProcessing()}
    />
  );
});

const Stage = observer(function Stage({ settings }: { settings: AppSettings }) {
  const { inputs, player, shell } = useStores();
  return (
    <>
      {!player.hasVideo && (
        <Welcome chatUrl={settings.chatUrl} onOpenLink={(url) => void shell.open(url)} playerHeld={player.sourcesHeld} />
      )}
      <Player
        hidden={!player.hasVideo}
        videoRef={(v, renew) => inputs.setVideoElement(v, renew)}
      >
        <Overlays />
        <Region />
        <VerticalWindowOverlay />
      </Player>
    </>
  );
});

/** The 9:16 window of a vertical export over the selected input, while vertical clips are on. */
const VerticalWindowOverlay = observer(function VerticalWindowOverlay() {
  const { export: ex, inputs } = useStores();
  void inputs.revision;
  const meta = inputs.selected?.metadata;
  if (!ex.vertical || !meta) return null;
  return (
    <VerticalWindow
      frameWidth={meta.videoWidth}
      frameHeight={meta.videoHeight}
      position={ex.verticalPosition}
      onChange={(position) => ex.setVerticalPosition(position)}
    />
  );
});

/** The status bar once the selected input has a duration (or a run has begun);
 *  the timeline rows, or the stats graph the status bar switches to, always: a
 *  configuration's triggers can be read, edited and added before any video. */
const Bottom = observer(function Bottom() {
  const { inputs, processing, frame } = useStores();
  const triggers = useSelectedTriggers();
  void inputs.revision;
  const status = inputs.selectedDuration > 0 || processing.state !== 'ready';
  const hasStatTrackers = triggers.some((t) => graphTrigger(t).statTracker);
  const graph = status && hasStatTrackers && frame.bottomView === 'stats-graph';
  return (
    <>
      {status && <Status hasStatTrackers={hasStatTrackers} />}
      {graph ? <Graph /> : <Rows />}
    </>
  );
});

const Status = observer(function Status({ hasStatTrackers }: { hasStatTrackers: boolean }) {
  const { inputs, processing, clips, frame } = useStores();
  void inputs.revision;
  const selected = inputs.selected;
  const p = processing.selectedProgress;
  const speed = processing.speed;
  const left = processing.state === 'started' && selected ? secondsLeft(p, inputs.selectedDuration, speed) : null;
  return (
    <StatusBar
      text={statusBarText(selected !== null, p, processing.state, speed, selected ? clips.countOf(selected.path) : 0)}
      progress={selected ? p : 0}
      samplesPerSecond={processing.samplesPerSecond}
      timeLeft={left === null ? null : timeLeftText(left)}
      hasStatTrackers={hasStatTrackers}
      view={frame.bottomView}
      visualize={frame.visualizeAll}
      onViewChange={(v) => frame.setBottomView(v)}
      onVisualizeChange={(on) => frame.setVisualizeAll(on)}
    />
  );
});

const Rows = observer(function Rows() {
  const { inputs, clips, configs, player } = useStores();
  const triggers = useSelectedTriggers();
  const revision = configs.revision;
  void inputs.revision;
  const lanes = useMemo(
    () => triggers.map((trigger): LaneOfTrigger => ({ id: trigger.id, title: trigger.title, enabled: trigger.enabled, trigger })),
    [triggers, revision],
  );
  const time = useCallback(() => player.currentTime, [player]);
  const duration = useCallback(() => inputs.selected?.metadata?.duration ?? 0, [inputs]);
  // Stable handlers: thousands of markers skip redrawing when only the list changed.
  const play = useCallback((clip: { start: number; end: number; type: string }) => clips.playClip(clip as Clip), [clips]);
  const edit = useCallback((t: LaneTrigger) => configs.toggleEditor((t as LaneOfTrigger).trigger), [configs]);
  const toggle = useCallback((t: LaneTrigger) => configs.toggleEnabled((t as LaneOfTrigger).trigger), [configs]);
  const isEditing = useCallback((t: LaneTrigger) => configs.editedTrigger === (t as LaneOfTrigger).trigger, [configs]);
  const seek = useCallback((at: number) => player.seek(at), [player]);
  return (
    <TriggerLanes
      triggers={lanes}
      clips={clips.clipsOfSelectedInput}
      duration={inputs.selected?.metadata?.duration ?? 0}
      isEditing={isEditing}
      cursor={<LaneCursor time={time} duration={duration} />}
      onEdit={edit}
      onToggleEnabled={toggle}
      onPlayClip={play}
      onSeek={seek}
      footer={<AddTrigger />}
    />
  );
});

/** "ADD TRIGGER": a trigger goes into the selected configuration, so without
 *  one the button is disabled and says what to do first. */
const AddTrigger = observer(function AddTrigger() {
  const { editor } = useStores();
  const enabled = editor.hasSelectedConfig;
  return (
    <div className="add-trigger-row">
      <button
        className="add-trigger"
        disabled={!enabled}
        aria-describedby={enabled ? undefined : 'add-trigger-note'}
        onClick={() => editor.addTrigger()}
      >
        <PlusIcon /> ADD TRIGGER
      </button>
      {!enabled && (
        <span id="add-trigger-note" className="add-trigger-note">
          Choose a configuration under "Select Config", or make one with "New config", to add triggers.
        </span>
      )}
    </div>
  );
});

const Graph = observer(function Graph() {
  const { inputs, series, processing, player, configs } = useStores();
  const triggers = useSelectedTriggers();
  const revision = configs.revision;
  const graphTriggers = useMemo(() => triggers.map(graphTrigger), [triggers, revision]);
  void inputs.revision;
  const path = inputs.selected?.path ?? '';
  const list = series.seriesOfInput(path);
  return (
    <StatsGraph
      series={list}
      triggers={graphTriggers}
      durationSeconds={inputs.selectedDuration}
      onPointClick={(s, p) => {
        const point = series.seriesOfInput(path)[s]?.data[p];
        if (point) player.seek(point.time + 1 / processing.samplesPerSecond);
      }}
      // To the misread's own sample: the preview says there why it was ignored.
      onIgnoredClick={(s, r) => {
        const reading = series.seriesOfInput(path)[s]?.ignored?.[r];
        if (reading) player.seek(reading.time + 0.25 / processing.samplesPerSecond);
      }}
    />
  );
});

const Export = observer(function Export() {
  const root = useStores();
  const { clips, export: ex, inputs, processing, thumbnails, player, shell } = root;
  const stored = clips.clips;
  // The list as shown (by time or by score); each card keeps its number in the store.
  const order = clipOrder(stored, ex.clipOrder);
  const list = order.map((i) => stored[i]!);
  const at = (i: number) => list[i]!;
  return (
    <ExportPanel
      clipCount={list.length}
      sort={{ order: ex.clipOrder, onChange: (o) => ex.setClipOrder(o) }}
      reel={{ settings: ex.reel, momentCount: ex.reelMoments.length, onChange: (change) => ex.setReel(change) }}
      clipList={
        <ClipList
          clips={list}
          numbers={order.map((i) => i + 1)}
          selectedIndex={clips.selectedClip ? list.indexOf(clips.selectedClip) : -1}
          playing={!player.paused}
          selectedFill={<ClipFill />}
          thumbnail={(i) => thumbnails.url(at(i))}
          watchThumbnail={(i) => thumbnails.watch(at(i))}
          onPlayToggle={(i) => (clips.selectedClip === at(i) ? player.togglePlayback() : clips.playClip(at(i)))}
          onTrim={(i, field, delta) => clips.trimClip(at(i), field, delta)}
          onSave={(i) => void ex.saveClip(at(i))}
          onShowFrame={(i) => clips.showTriggerFrame(at(i))}
          onRemove={(i) => clips.removeClip(at(i))}
        />
      }
      mode={ex.saveMode}
      clipsFolder={ex.clipsFolder}
      filename={ex.outputFilename}
      combineClips={ex.combineClips}
      combineWindow={ex.combineWindow}
      reEncode={ex.reEncode}
      progress={ex.progress}
      totalSteps={ex.totalSteps}
      results={ex.results}
      notice={ex.notice}
      saveIsCurrentStep={applicationStep(inputs.inputs.length, processing.state) === 'save-clips'}
      onExportJson={() => void root.writeClipsJson()}
      onClearAll={async () => {
        if (await shell.dialog.ask('Are you sure you want to clear all clips?')) clips.clearClips();
      }}
      onModeChange={(m) => ex.setSaveMode(m)}
      onFolderChange={(f) => ex.setClipsFolder(f)}
      onChooseFolder={() => void ex.chooseFolder()}
      onFilenameChange={(name) => ex.setOutputFilename(name)}
      options={{
        cutMode: ex.cutMode,
        vertical: ex.vertical,
        verticalInset: ex.verticalInset,
        timelineFormat: ex.timelineFormat,
        onCutModeChange: (mode) => ex.setCutMode(mode),
        onVerticalChange: (on) => ex.setVertical(on),
        onVerticalInsetChange: (on) => ex.setVerticalInset(on),
        onTimelineFormatChange: (format) => ex.setTimelineFormat(format),
        onExportTimeline: () => void ex.exportChosenTimeline(),
      }}
      onCombineChange={(on) => ex.setCombineClips(on)}
      onWindowChange={(s) => ex.setCombineWindow(s)}
      onReEncodeChange={(on) => ex.setReEncode(on)}
      onSave={() => void ex.saveAllClips()}
      onViewFolder={() => ex.viewFolder()}
    />
  );
});

/** The selected card's fill: playback progress through the clip. */
const ClipFill = observer(function ClipFill() {
  const { clips, player } = useStores();
  const clip = clips.selectedClip;
  if (!clip) return null;
  const span = clip.end - clip.start;
  const fraction = span > 0 ? (player.currentTime - clip.start) / span : 0;
  return <div className="clip-fill" style={{ width: Math.min(Math.max(fraction, 0), 1) * 100 + '%' }} />;
});
