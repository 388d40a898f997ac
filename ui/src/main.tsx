// The application's entry: the stores over the shell, the views, and the
// start-up sequence once the views (and with them the player) are on screen.
import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { when } from 'mobx';
import { defaultShell } from './shell';
import { createRootStore } from './stores/root/createRootStore';
import { App } from './views/App';
import { appModel } from './views/appModel';
import { FrameStore } from './stores/frame/frameStore';
import { InterfaceOcrService } from './stores/preview/ocrService';
import { log } from './support/log';
import { PreviewLoop } from './stores/preview/previewLoop';
import { EditorStore } from './stores/editor/editorStore';
import { NoticeList } from './views/notices/NoticeList';
import { errorText } from './stores/notices/noticeBoard';

const shell = defaultShell();
const ocr = new InterfaceOcrService();
const app = createRootStore(shell, { ocr: () => ocr });
const frame = new FrameStore(shell);
const preview = new PreviewLoop(app);
frame.onVisualizeAll = (on) => preview.setVisualizeAll(on);
const model = appModel(app, new EditorStore(app, preview));

// A page the window draws on the CPU (class set by the window) repaints at
// every progress step, several milliseconds each: progress moves once a second.
app.inputs.progressRedrawMs = () => (document.documentElement.classList.contains('software-rendering') ? 1000 : 250);

// Developer hooks, reachable from the script console.
Object.assign(window, {
  addFromUrl: (path: string) => app.inputs.addFromUrl(path),
  mockClips: (count?: number) => app.mockClips(count),
  quilldrake: app,
});

/**
 * Starts the preview's OCR workers. A run started from the command line gets
 * both cores to itself: the workers (only the preview uses them) then start
 * when processing has ended or when the preview first runs, whichever comes
 * first.
 */
function startOcrWhenIdle(): void {
  const start = () => void ocr.initTesseract().catch((error) => log.error('[tesseract] start failed:', error));
  if (app.processing.state !== 'started') return start();
  log.info('[tesseract] Starting the OCR workers once processing has ended');
  when(() => app.processing.state !== 'started' || preview.running, start);
}

/** Runs the start-up sequence once; removes every listener when torn down. */
function Root({ settings }: { settings: Record<string, string> }) {
  useEffect(() => {
    let disposed = false;
    let removeUpdater: (() => void) | null = null;
    void frame.checkForUpdate();
    void (async () => {
      await app.start(window);
      // Marks the end of start-up for automation (WebDriver, browser tests).
      document.documentElement.dataset.started = 'true';
      const remove = await shell.listen('updater-status', (event) => frame.onUpdaterStatus(event));
      if (disposed) remove();
      else removeUpdater = remove;
      startOcrWhenIdle();
    })().catch((error: unknown) => {
      log.error('[quilldrake] start-up failed:', error);
      app.notices.add(`Start-up stopped early; some stored settings, configurations or command-line inputs may be missing: ${errorText(error)}`);
    });
    return () => {
      disposed = true;
      app.dispose();
      removeUpdater?.();
    };
  }, []);
  return (
    <>
      <App
        model={model}
        frame={frame}
        settings={{
          chatUrl: settings.chatInvite || null,
          siteUrl: settings.productSite ?? '',
          downloadUrl: settings.downloadPage ?? '',
        }}
      />
      <NoticeList board={app.notices} />
    </>
  );
}

void shell
  .settings()
  .catch(() => ({}) as Record<string, string>)
  .then((settings) => createRoot(document.getElementById('root')!).render(<Root settings={settings} />));
