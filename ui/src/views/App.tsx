// The application's root view: places every view in the frame and connects it
// to the model. Each piece is its own observer, so a change redraws only the
// views that show it (the playback position redraws the cursor line and the
// selected card's fill, nothing else).
import { observer } from 'mobx-react-lite';
import { useCallback } from 'react';
import type { AppModel, EditorModel, ViewClip, ViewTrigger } from './model';
import { EditorPanel } from './editor/EditorPanel';
import { PickerOverlay } from './editor/PickerOverlay';
import { JsonDialog } from './editor/JsonDialog';
import { NewConfigDialog } from './editor/NewConfigDialog';
import { PreviewOverlays } from './preview/PreviewOverlays';
import { PlusIcon } from './icons';
import type { FrameStore } from '../stores/frame/frameStore';
import { Frame } from './frame/Frame';
import { UpdatePanel } from './frame/UpdatePanel';
import { Welcome } from './frame/Welcome';
import { ProcessingSettings } from './frame/ProcessingSettings';
import { InputList } from './inputs/InputList';
import { Player } from './inputs/Player';
import { ClipList } from './clips/ClipList';
import { Timelines, TimelineCursor, type TimelineClip, type TimelineTrigger } from './lanes/TriggerLanes';
import { ExportPanel } from './export/ExportPanel';
import { VerticalWindow } from './export/VerticalWindow';
import { StatusBar } from './status/StatusBar';
import { StatsGraph } from './status/StatsGraph';
import { applicationStep, secondsLeft, statusBarText, timeLeftText } from './texts';
import './base.css';

export interface AppSettings {
  chatUrl: string | null;
  siteUrl: string;
  downloadUrl: string;
}

export interface AppProps {
  model: AppModel;
  frame: FrameStore;
  settings: AppSettings;
}

export const App = observer(function App({ model, frame, settings }: AppProps) {
  return (
    <Frame
      dropState={model.dropState !== undefined ? model.dropState : frame.dropState}
      updatePanel={<Update frame={frame} model={model} settings={settings} />}
      left={<Left model={model} />}
      stage={<Stage model={model} settings={settings} />}
      bottom={<Bottom model={model} frame={frame} />}
      right={<Export model={model} />}
      overlay={model.editor && <EditorOverlays editor={model.editor} />}
    />
  );
});

/** The import panel, or the trigger editor while a trigger is edited. */
const Left = observer(function Left({ model }: { model: AppModel }) {
  const editor = model.editor;
  if (editor?.fields) {
    return (
      <EditorPanel
        fields={editor.fields}
        square={editor.square}
        linkedTo={editor.linkedTo}
        patternError={editor.patternError}
        pickerDisabled={editor.pickerDisabled}
        picking={editor.picking}
        canUndo={editor.canUndo}
        onChange={(c) => editor.change(c)}
        onCommit={() => editor.commit()}
        onSquare={(on) => editor.setSquare(on)}
        onPick={(b) => editor.pick(b)}
        onUndo={() => editor.undo()}
        onOpenLinked={(id) => editor.openTrigger(id)}
        onExportTrigger={() => editor.exportTrigger()}
        onExportAll={() => editor.exportAll()}
        onDuplicate={() => editor.duplicate()}
        onDelete={() => editor.remove()}
        onClose={() => editor.close()}
      />
    );
  }
  return (
    <>
      <Inputs model={model} />
      <Settings model={model} />
    </>
  );
});

/** Dialogs and the colour picker's pointer box, above everything. */
const EditorOverlays = observer(function EditorOverlays({ editor }: { editor: EditorModel }) {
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

const ConfigActions = observer(function ConfigActions({ editor }: { editor: EditorModel }) {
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

const Overlays = observer(function Overlays({ editor }: { editor: EditorModel }) {
  const o = editor.overlays;
  return <PreviewOverlays frameWidth={o.frameWidth} frameHeight={o.frameHeight} targets={o.targets} />;
});

const Update = observer(function Update({ frame, model, settings }: AppProps) {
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
      onOpenLink={(url) => model.openExternal(url)}
    />
  );
});

const Inputs = observer(function Inputs({ model }: { model: AppModel }) {
  const { inputs, clips, processing } = model;
  // Read here, inside the observer, so progress, clip counts and stale marks
  // redraw the rows (InputList itself is not an observer).
  const rows = new Map(
    inputs.list.map((i) => [i.path, { progress: inputs.progressOf(i.path), clips: clips.countOf(i.path), stale: inputs.needsScan?.(i.path) }]),
  );
  return (
    <InputList
      inputs={inputs.list}
      selectedPath={inputs.selected?.path ?? null}
      state={processing.state}
      samplesPerSecond={processing.samplesPerSecond}
      clipCount={(path) => rows.get(path)?.clips ?? 0}
      progressOf={(path) => rows.get(path)?.progress}
      needsScan={(path) => rows.get(path)?.stale}
      addIsCurrentStep={applicationStep(inputs.list.length, processing.state) === 'add-videos'}
      onAddVideos={() => inputs.pickVideos()}
      onClearAll={async () => {
        if (await model.ask('Are you sure you want to clear all inputs?')) inputs.clear();
      }}
      onSelect={(path) => inputs.select(path)}
      onRemove={(path) => inputs.remove(path)}
    />
  );
});

const Settings = observer(function Settings({ model }: { model: AppModel }) {
  const { configs, inputs, processing } = model;
  const state = processing.state;
  return (
    <ProcessingSettings
      configs={configs.list}
      selectedConfigId={configs.selected?.id ?? null}
      samplesPerSecond={processing.samplesPerSecond}
      saveScreenshots={processing.saveScreenshots}
      autoExport={processing.autoExport}
      fastDecode={processing.fastDecode}
      findEnabled={configs.selected !== null && inputs.list.length > 0 && state !== 'started'}
      findIsCurrentStep={applicationStep(inputs.list.length, state) === 'find-clips'}
      started={state === 'started'}
      onSelectConfig={(id) => configs.select(id)}
      onSamplesPerSecond={(v, text) => processing.setSamplesPerSecond(v, text)}
      rateError={processing.samplesPerSecondError}
      onSaveScreenshots={(on) => (processing.saveScreenshots = on)}
      onAutoExport={(on) => (processing.autoExport = on)}
      onFastDecode={(on) => (processing.fastDecode = on)}
      configActions={model.editor && <ConfigActions editor={model.editor} />}
      onFindClips={() => processing.findClips()}
      onStop={() => processing.stop()}
    />
  );
});

const Stage = observer(function Stage({ model, settings }: { model: AppModel; settings: AppSettings }) {
  const { inputs, clips } = model;
  return (
    <>
      {!inputs.videoLoaded && (
        <Welcome chatUrl={settings.chatUrl} onOpenLink={(url) => model.openExternal(url)} playerHeld={inputs.playerHeld} />
      )}
      <Player
        src={inputs.playerSrc}
        hidden={!inputs.videoLoaded}
        onMetadata={(meta) => inputs.onMetadata(meta)}
        onFrame={(t) => clips.updateSelection(t)}
        onPausedChange={(paused) => inputs.onPausedChange(paused)}
        videoRef={(v, renew) => inputs.setVideoElement(v, renew)}
      >
        {model.editor && <Overlays editor={model.editor} />}
        <VerticalWindowOverlay model={model} />
      </Player>
    </>
  );
});

/** The 9:16 window of a vertical export over the selected input, while vertical clips are on. */
const VerticalWindowOverlay = observer(function VerticalWindowOverlay({ model }: { model: AppModel }) {
  const options = model.export.options;
  const meta = model.inputs.selected?.metadata;
  if (!options?.vertical || !meta) return null;
  return (
    <VerticalWindow
      frameWidth={meta.videoWidth}
      frameHeight={meta.videoHeight}
      position={options.verticalPosition}
      onChange={(position) => options.setVerticalPosition(position)}
    />
  );
});

/** The status bar once the selected input has a duration (or a run has begun);
 *  the timeline rows, or the stats graph the status bar switches to, always: a
 *  configuration's triggers can be read, edited and added before any video. */
const Bottom = observer(function Bottom({ model, frame }: { model: AppModel; frame: FrameStore }) {
  const { inputs, processing, configs } = model;
  const status = inputs.selectedDuration > 0 || processing.state !== 'ready';
  const hasStatTrackers = configs.selected?.triggers.some((t) => t.statTracker) ?? false;
  const graph = status && hasStatTrackers && frame.timelineView === 'stats-graph';
  return (
    <>
      {status && <Status model={model} frame={frame} hasStatTrackers={hasStatTrackers} />}
      {graph ? <Graph model={model} /> : <Rows model={model} />}
    </>
  );
});

const Status = observer(function Status({
  model,
  frame,
  hasStatTrackers,
}: {
  model: AppModel;
  frame: FrameStore;
  hasStatTrackers: boolean;
}) {
  const { inputs, processing, clips } = model;
  const selected = inputs.selected;
  const p = processing.selectedProgress;
  const left =
    processing.state === 'started' && selected ? secondsLeft(p, inputs.selectedDuration, processing.speed) : null;
  return (
    <StatusBar
      text={statusBarText(selected !== null, p, processing.state, processing.speed, selected ? clips.countOf(selected.path) : 0)}
      progress={selected ? p : 0}
      samplesPerSecond={processing.samplesPerSecond}
      timeLeft={left === null ? null : timeLeftText(left)}
      hasStatTrackers={hasStatTrackers}
      view={frame.timelineView}
      visualize={frame.visualizeAll}
      onViewChange={(v) => frame.setTimelineView(v)}
      onVisualizeChange={(on) => frame.setVisualizeAll(on)}
    />
  );
});

const Rows = observer(function Rows({ model }: { model: AppModel }) {
  const { inputs, clips, configs } = model;
  const selectedPath = inputs.selected?.path ?? null;
  const ofInput = clips.list.filter((c) => c.inputPath === selectedPath);
  const time = useCallback(() => clips.currentTime, [clips]);
  const duration = useCallback(() => inputs.selected?.metadata?.duration ?? 0, [inputs]);
  // Stable handlers: thousands of markers skip redrawing when only the list changed.
  const play = useCallback((clip: TimelineClip) => clips.play(clip as ViewClip), [clips]);
  const edit = useCallback((t: TimelineTrigger) => configs.toggleEditor(t as ViewTrigger), [configs]);
  const toggle = useCallback((t: TimelineTrigger) => configs.toggleEnabled(t as ViewTrigger), [configs]);
  const isEditing = useCallback((t: TimelineTrigger) => configs.isEditing(t as ViewTrigger), [configs]);
  return (
    <Timelines
      triggers={configs.selected?.triggers ?? []}
      clips={ofInput}
      duration={inputs.selected?.metadata?.duration ?? 0}
      isEditing={isEditing}
      cursor={<TimelineCursor time={time} duration={duration} />}
      onEdit={edit}
      onToggleEnabled={toggle}
      onPlayClip={play}
      footer={model.editor && <AddTrigger editor={model.editor} />}
    />
  );
});

/** "ADD TRIGGER": a trigger goes into the selected configuration, so without
 *  one the button is disabled and says what to do first. */
const AddTrigger = observer(function AddTrigger({ editor }: { editor: EditorModel }) {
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

const Graph = observer(function Graph({ model }: { model: AppModel }) {
  const { inputs, configs, series, processing } = model;
  const path = inputs.selected?.path ?? '';
  const list = series.of(path);
  return (
    <StatsGraph
      series={list}
      triggers={configs.selected?.triggers ?? []}
      durationSeconds={inputs.selectedDuration}
      onPointClick={(s, p) => {
        const point = series.of(path)[s]?.data[p];
        if (point) inputs.seek(point.time + 1 / processing.samplesPerSecond);
      }}
    />
  );
});

const Export = observer(function Export({ model }: { model: AppModel }) {
  const { clips, export: ex, inputs, processing } = model;
  const list = clips.list;
  const at = (i: number) => list[i];
  return (
    <ExportPanel
      clipCount={list.length}
      clipList={
        <ClipList
          clips={list}
          selectedIndex={clips.selected ? list.indexOf(clips.selected) : -1}
          playing={!clips.paused}
          selectedFill={<ClipFill model={model} />}
          thumbnail={model.thumbnail ? (i) => model.thumbnail!(at(i)) : undefined}
          watchThumbnail={model.watchThumbnail ? (i) => model.watchThumbnail!(at(i)) : undefined}
          onPlayToggle={(i) => (clips.selected === at(i) ? clips.togglePlayback() : clips.play(at(i)))}
          onTrim={(i, field, delta) => clips.trim(at(i), field, delta)}
          onSave={(i) => ex.saveClip(at(i))}
          onShowFrame={(i) => clips.showTriggerFrame(at(i))}
          onRemove={(i) => clips.remove(at(i))}
        />
      }
      mode={ex.mode}
      clipsFolder={ex.clipsFolder}
      filename={ex.filename}
      combineClips={ex.combineClips}
      combineWindow={ex.combineWindow}
      reEncode={ex.reEncode}
      progress={ex.progress}
      totalSteps={ex.totalSteps}
      results={ex.results}
      notice={ex.notice}
      saveIsCurrentStep={applicationStep(inputs.list.length, processing.state) === 'save-clips'}
      onExportJson={() => clips.writeJson()}
      onClearAll={async () => {
        if (await model.ask('Are you sure you want to clear all clips?')) clips.clear();
      }}
      onModeChange={(m) => ex.setMode(m)}
      onFolderChange={(f) => ex.setClipsFolder(f)}
      onChooseFolder={() => ex.chooseFolder()}
      onFilenameChange={(name) => (ex.filename = name)}
      options={
        ex.options && {
          cutMode: ex.options.cutMode,
          vertical: ex.options.vertical,
          verticalInset: ex.options.verticalInset,
          timelineFormat: ex.options.timelineFormat,
          onCutModeChange: (mode) => ex.options!.setCutMode(mode),
          onVerticalChange: (on) => ex.options!.setVertical(on),
          onVerticalInsetChange: (on) => ex.options!.setVerticalInset(on),
          onTimelineFormatChange: (format) => (ex.options!.timelineFormat = format),
          onExportTimeline: () => ex.options!.exportTimeline(),
        }
      }
      onCombineChange={(on) => ex.setCombineClips(on)}
      onWindowChange={(s) => ex.setCombineWindow(s)}
      onReEncodeChange={(on) => (ex.reEncode = on)}
      onSave={() => ex.saveAll()}
      onViewFolder={() => ex.viewFolder()}
    />
  );
});

/** The selected card's fill: playback progress through the clip. */
const ClipFill = observer(function ClipFill({ model }: { model: AppModel }) {
  const clip = model.clips.selected;
  if (!clip) return null;
  const span = clip.end - clip.start;
  const fraction = span > 0 ? (model.clips.currentTime - clip.start) / span : 0;
  return <div className="clip-fill" style={{ width: Math.min(Math.max(fraction, 0), 1) * 100 + '%' }} />;
});
