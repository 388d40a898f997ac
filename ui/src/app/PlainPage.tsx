// A plain page with the player and the controls processing needs: inputs,
// configuration, sampling, "Find Clips" and stop, and the clips found.
import { observer } from 'mobx-react-lite';
import { useEffect, useRef } from 'react';
import type { App } from './app';
import { fileName, VIDEO_EXTENSIONS } from '../inputs/input';
import { formatTimestamp } from '../clips/formatTimestamp';
import { inputStatus } from './inputStatus';
import './plainPage.css';

const Inputs = observer(({ app }: { app: App }) => {
  const { inputs, processing, clips } = app;
  const addVideos = async () => {
    const paths = await app.shell.dialog.openFiles({ title: 'Add videos', filters: [{ name: 'Video', extensions: [...VIDEO_EXTENSIONS] }] });
    for (const path of paths) await inputs.addInput({ path });
  };
  const counts = new Map<string, number>();
  for (const clip of clips.clips) counts.set(clip.inputPath, (counts.get(clip.inputPath) ?? 0) + 1);
  return (
    <section className="panel">
      <h2>Import videos</h2>
      <button className={inputs.inputs.length === 0 ? 'big filled' : 'big'} onClick={() => void addVideos()}>
        + Add videos
      </button>
      <ul className="inputs">
        {inputs.inputs.length === 0 && <li className="empty">No videos yet</li>}
        {inputs.inputs.map((input) => (
          <li
            key={input.path}
            className={inputs.selected?.path === input.path ? 'selected' : ''}
            title={input.path}
            tabIndex={0}
            onClick={() => inputs.selectInput(input)}
          >
            <span className="fill" style={{ width: `${input.progress ?? 0}%`, opacity: (input.progress ?? 0) >= 100 ? 0 : 0.1 }} />
            <span className="name">{fileName(input.path)}</span>
            <span className={input.error ? 'status error' : 'status'}>
              {inputStatus(input, processing.state, counts.get(input.path) ?? 0)}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
});

const Processing = observer(({ app }: { app: App }) => {
  const { configs, processing } = app;
  return (
    <section className="panel">
      <h2>Select Config</h2>
      <select value={configs.selectedConfig?.id ?? ''} onChange={(e) => void configs.selectConfig(e.target.value || null)}>
        <option value="">Select game</option>
        {configs.configs.map((c) => (
          <option key={c.id} value={c.id}>
            {c.title}
          </option>
        ))}
      </select>
      <label className="field">
        <span>samples per second</span>
        <input
          type="number"
          className={processing.samplesPerSecondError ? 'invalid' : ''}
          value={processing.samplesPerSecondText}
          onChange={(e) => processing.setSamplesPerSecondText(e.target.value)}
        />
      </label>
      {processing.samplesPerSecondError && <p className="error">{processing.samplesPerSecondError}</p>}
      <label className="check">
        <input type="checkbox" checked={processing.saveScreenshots} onChange={(e) => processing.setSaveScreenshots(e.target.checked)} />
        Save screenshots
      </label>
      <label className="check">
        <input type="checkbox" checked={processing.autoExport} onChange={(e) => processing.setAutoExport(e.target.checked)} />
        Auto export when finished
      </label>
      <div className="row">
        <button className="big filled" disabled={!processing.canFindClips} onClick={() => void processing.findClips()}>
          ⚡ Find Clips
        </button>
        {processing.state === 'started' && (
          <button className="stop" title="Stop processing" onClick={() => void processing.stopProcessing()}>
            ■
          </button>
        )}
      </div>
    </section>
  );
});

const Player = observer(({ app }: { app: App }) => {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => (ref.current ? app.player.attach(ref.current) : undefined), [app]);
  return (
    <div className="player">
      {!app.player.hasVideo && <div className="welcome">Add a video and choose a configuration, then press Find Clips.</div>}
      <video ref={ref} controls muted style={{ display: app.player.hasVideo ? 'block' : 'none' }} />
    </div>
  );
});

const Clips = observer(({ app }: { app: App }) => {
  const list = app.clips.clips;
  return (
    <section className="panel clips">
      <h2>
        Export {list.length > 0 ? `${list.length} ` : ''}clip{list.length === 1 ? '' : 's'}
      </h2>
      <ul>
        {list.length === 0 && <li className="empty">No clips yet...</li>}
        {list.map((clip, index) => (
          <li key={index} className={app.clips.selectedClip === clip ? 'selected' : ''} onClick={() => app.clips.playClip(clip)}>
            <span className="index">#{index + 1}</span>
            <span className="tag">{clip.type}</span>
            <span className="times">
              {formatTimestamp(clip.start)}–{formatTimestamp(clip.end)}
            </span>
            <span className="file">{fileName(clip.inputPath)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
});

export const PlainPage = observer(({ app }: { app: App }) => (
  <main className={`plain-page ${app.dropState ? `drop-${app.dropState}` : ''}`}>
    <div className="left">
      <Inputs app={app} />
      <Processing app={app} />
    </div>
    <div className="centre">
      <Player app={app} />
    </div>
    <div className="right">
      <Clips app={app} />
    </div>
  </main>
));
