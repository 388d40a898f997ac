// Frame stepping with "," and "." (1/60 s back or forward, paused). Key presses
// aimed at text fields are left alone.

const STEP_SECONDS = 1 / 60;

function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || target.isContentEditable) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !['checkbox', 'radio', 'button', 'submit', 'range', 'color', 'file'].includes(target.type);
}

/** Registers the listener on `target`; returns its removal. */
export function listenFrameStepKeys(getVideo: () => HTMLVideoElement | null, target: Window = window): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== ',' && event.key !== '.') return;
    if (isTextTarget(event.target)) return;
    const video = getVideo();
    if (!video) return;
    video.pause();
    video.currentTime += event.key === '.' ? STEP_SECONDS : -STEP_SECONDS;
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
