// The view gallery: the application's views over the in-memory model, in a
// named state. Not part of the application; built beside it for screenshots and
// the browser tests of the views.
import { createRoot } from 'react-dom/client';
import { runInAction } from 'mobx';
import { App } from '../App';
import { DemoModel } from './demoModel';
import { FrameStore } from '../frame/frameStore';
import { applyScenario } from './scenarios';
import { handleDrop } from '../frame/startup';
import { listenFrameStepKeys } from '../inputs/frameKeys';
import { InterfaceOcrService } from '../../preview/ocrService';
import type { Shell } from '../../shell/api';

const params = new URLSearchParams(location.search);
const model = new DemoModel();
const updater = { check: async () => null, install: async () => undefined };
const shell = { updater, process: { relaunch: async () => undefined } } as unknown as Shell;
const frame = new FrameStore(shell);
applyScenario(params.get('scenario') ?? 'empty', model, frame);

// Drops and frame keys go through the same handlers the application registers.
listenFrameStepKeys(() => model.inputs.video);
const drop = (paths: string[]) => runInAction(() => handleDrop(frame, (p) => model.inputs.add(p), paths));
// The OCR service starts only when a test asks for it.
const ocr = new InterfaceOcrService();
Object.assign(window, { demo: { model, frame, updater, runInAction, drop, ocr } });

createRoot(document.getElementById('root')!).render(
  <App
    model={model}
    frame={frame}
    settings={{
      chatUrl: params.get('chat') ?? 'https://discord.example/invite',
      siteUrl: 'https://quilldrake.example',
      downloadUrl: 'https://quilldrake.example/download',
    }}
  />,
);
