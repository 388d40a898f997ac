// Frame stepping with "," and "." (1/60 s back or forward, paused). Key presses
// aimed at text fields are left alone; checkboxes, radio buttons and other
// controls that take no text do not keep the keys from the player.

const STEP_SECONDS = 1 / 60;

/** Input types that take no typed text: "," and "." pressed there step frames. */
const KEYLESS_INPUTS = ['checkbox', 'radio', 'button', 'submit', 'reset', 'image', 'range', 'color', 'file'];

/** Whether a key press aimed at `target` types into a text field (a text-like
 *  input, a text area, editable content). Reads only the element's tag, type
 *  and editability, so any object of that shape can be asked. */
export function isTextTarget(target: unknown): boolean {
  if (typeof target !== 'object' || target === null) return false;
  const element = target as { tagName?: unknown; type?: unknown; isContentEditable?: unknown };
  if (element.isContentEditable === true) return true;
  const tag = typeof element.tagName === 'string' ? element.tagName.toUpperCase() : '';
  if (tag === 'TEXTAREA') return true;
  if (tag !== 'INPUT') return false;
  return !KEYLESS_INPUTS.includes(typeof element.type === 'string' ? element.type.toLowerCase() : 'text');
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
