// The view gallery: the application's views over the in-memory model, in a
// named state. Not part of the application; built beside it for screenshots and
// the browser tests of the views.
import { createRoot } from 'react-dom/client';
import { runInAction } from 'mobx';
import { App } from '../App';
import { DemoModel } from './demoModel';
import { FrameStore } from '../../stores/frame/frameStore';
import { applyScenario } from './scenarios';
import { handleDrop } from '../frame/startup';
import { listenFrameStepKeys } from '../../stores/inputs/frameKeys';
import { InterfaceOcrService } from '../../stores/preview/ocrService';
import type { Shell } from '../../shell/api';
import { NoticeBoard } from '../../stores/notices/noticeBoard';
import { NoticeList } from '../notices/NoticeList';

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

// "&notices=1" adds the notices the stores raise over any state.
const notices = new NoticeBoard();
if (params.get('notices')) {
  notices.add('The stored value of "clips" in /home/me/.local/share/Quilldrake/store.json was not a text and was set aside; it is kept in /home/me/.local/share/Quilldrake/store.json.unreadable-1767225600, everything else loaded');
  notices.add('The configuration files "apex.json" and "apex copy.json" both have the id "apex": only "apex.json" is loaded. Give "apex copy.json" another id to use it.');
  notices.add('Changes to the stored inputs could not be saved; they last until the window closes: cannot write /home/me/.local/share/Quilldrake/store.json: Read-only file system');
  notices.add('Changes to the stored inputs could not be saved; they last until the window closes: cannot write /home/me/.local/share/Quilldrake/store.json: Read-only file system');
}

createRoot(document.getElementById('root')!).render(
  <>
    <App
      model={model}
      frame={frame}
      settings={{
        chatUrl: params.get('chat') ?? 'https://discord.example/invite',
        siteUrl: 'https://quilldrake.example',
        downloadUrl: 'https://quilldrake.example/download',
      }}
    />
    <NoticeList board={notices} />
  </>,
);
