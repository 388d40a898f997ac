import { createRoot } from 'react-dom/client';
import { defaultShell } from './shell';
import { createApp } from './app/createApp';
import { PlainPage } from './app/PlainPage';
import { log } from './log';

const shell = defaultShell();
const app = createApp(shell);

// Developer hooks, reachable from the script console.
Object.assign(window, {
  addFromUrl: (path: string) => app.inputs.addFromUrl(path),
  mockClips: (count?: number) => app.mockClips(count),
  quilldrake: app,
});

createRoot(document.getElementById('root')!).render(<PlainPage app={app} />);
app.start(window).catch((error: unknown) => log.error('[quilldrake] start-up failed:', error));
