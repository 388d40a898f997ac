// The application's entry and composition root: the root store over the
// shell (it owns every store, listener and reaction), the views under it, and
// the start-up sequence once the views (and with them the player) are on screen.
import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import { when } from 'mobx';
import { defaultShell } from './shell';
import { createRootStore } from './stores/root/createRootStore';
import { App } from './views/App';
import { StoresProvider } from './views/stores';
import { InterfaceOcrService } from './stores/preview/ocrService';
import { log } from './support/log';
import { NoticeList } from './views/notices/NoticeList';
import { errorText } from './support/errors';

const shell = defaultShell();
const ocr = new InterfaceOcrService();
const root = createRootStore(shell, {
  ocr: () => ocr,
  // A page the window draws on the CPU (class set by the window) repaints at
  // every progress step, several milliseconds each: progress moves once a second.
  progressRedrawMs: () => (document.documentElement.classList.contains('software-rendering') ? 1000 : 250),
});

// Developer hooks, reachable from the script console.
Object.assign(window, {
  addFromUrl: (path: string) => root.inputs.addFromUrl(path),
  mockClips: (count?: number) => root.mockClips(count),
  quilldrake: root,
});

/**
 * Starts the preview's OCR workers. A run started from the command line gets
 * both cores to itself: the workers (only the preview uses them) then start
 * when processing has ended or when the preview first runs, whichever comes
 * first.
 */
function startOcrWhenIdle(): void {
  const start = () => void ocr.initTesseract().catch((error) => log.error('[tesseract] start failed:', error));
  if (root.processing.state !== 'started') return start();
  log.info('[tesseract] Starting the OCR workers once processing has ended');
  when(() => root.processing.state !== 'started' || root.preview.running, start);
}

/** Runs the start-up sequence once; removes every listener and reaction when torn down. */
function Root({ settings }: { settings: Record<string, string> }) {
  useEffect(() => {
    void (async () => {
      await root.start(window);
      // Marks the end of start-up for automation (WebDriver, browser tests).
      document.documentElement.dataset.started = 'true';
      startOcrWhenIdle();
    })().catch((error: unknown) => {
      log.error('[quilldrake] start-up failed:', error);
      root.notices.add(`Start-up stopped early; some stored settings, configurations or command-line inputs may be missing: ${errorText(error)}`);
    });
    return () => root.dispose();
  }, []);
  return (
    <StoresProvider root={root}>
      <App
        settings={{
          chatUrl: settings.chatInvite || null,
          siteUrl: settings.productSite ?? '',
          downloadUrl: settings.downloadPage ?? '',
        }}
      />
      <NoticeList board={root.notices} />
    </StoresProvider>
  );
}

void shell
  .settings()
  .catch(() => ({}) as Record<string, string>)
  .then((settings) => createRoot(document.getElementById('root')!).render(<Root settings={settings} />));
