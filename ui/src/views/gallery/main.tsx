// The view gallery: the application's views over the real stores and the
// in-memory shell, in a named state. Not part of the application; built beside
// it for screenshots and the browser tests of the views. `window.gallery`
// exposes the root store and the shell so a test can put the page into a state.
import { createRoot } from 'react-dom/client';
import { runInAction } from 'mobx';
import { App } from '../App';
import { StoresProvider } from '../stores';
import { NoticeList } from '../notices/NoticeList';
import { createFakeShell } from '../../shell/fake';
import { createRootStore } from '../../stores/root/createRootStore';
import { InterfaceOcrService } from '../../stores/preview/ocrService';
import { applyAfter, GALLERY_NOW, scenario, type Gallery } from './scenarios';

const params = new URLSearchParams(location.search);
const shell = createFakeShell();
// The OCR service starts only when a test asks for it.
const ocr = new InterfaceOcrService();
const root = createRootStore(shell, { ocr: () => ocr, now: () => GALLERY_NOW });
const gallery: Gallery = { root, shell, thumbnails: false };

// Thumbnails: ffmpeg is not here. A frame is "taken" (the page serves one
// picture for every thumbnail) when the scenario wants frames, except at
// times t with t mod 3 = 2 (those cards show the placeholder).
shell.processHandler = (_program, args) => {
  const time = Number(args[args.indexOf('-ss') + 1]);
  const output = args[args.length - 1]!;
  if (!gallery.thumbnails || time % 3 === 2) return { code: 1, lines: ['no frame here'] };
  shell.files.set(output, 'jpeg');
  return { code: 0 };
};

// The shell's yes/no questions are the page's own confirm box (tests answer it).
shell.dialog.ask = async (question) => window.confirm(question);

const chosen = scenario(params.get('scenario') ?? 'empty');
chosen.seed?.(gallery);

// "&notices=1" adds the notices the stores raise over any state.
if (params.get('notices')) {
  root.notices.add('The stored value of "clips" in /home/me/.local/share/Quilldrake/store.json was not a text and was set aside; it is kept in /home/me/.local/share/Quilldrake/store.json.unreadable-1767225600, everything else loaded');
  root.notices.add('The configuration files "apex.json" and "apex copy.json" both have the id "apex": only "apex.json" is loaded. Give "apex copy.json" another id to use it.');
  root.notices.add('Changes to the stored inputs could not be saved; they last until the window closes: cannot write /home/me/.local/share/Quilldrake/store.json: Read-only file system');
  root.notices.add('Changes to the stored inputs could not be saved; they last until the window closes: cannot write /home/me/.local/share/Quilldrake/store.json: Read-only file system');
}

Object.assign(window, { gallery: { root, shell, ocr, now: GALLERY_NOW, runInAction } });

createRoot(document.getElementById('root')!).render(
  <StoresProvider root={root}>
    <App
      settings={{
        chatUrl: params.get('chat') ?? 'https://discord.example/invite',
        siteUrl: 'https://quilldrake.example',
        downloadUrl: 'https://quilldrake.example/download',
      }}
    />
    <NoticeList board={root.notices} />
  </StoresProvider>,
);

// The start-up sequence, as the application runs it, then the scenario's state;
// `data-started` tells tests the page is ready.
void (async () => {
  await root.start(window);
  await root.inputs.restored;
  // The gallery's runs have no stored results (the retune cache): it shows
  // them as holding, and the retune store stops following changes.
  await root.retune.refreshStale();
  root.retune.dispose();
  runInAction(() => (root.retune.stale = new Map()));
  applyAfter(chosen, gallery);
  document.documentElement.dataset.started = 'true';
})();
