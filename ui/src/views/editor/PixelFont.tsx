// The pixel-font part of a text trigger's recognition: the glyphs taught so
// far, a field for what the region shows on the paused frame, and the button
// that teaches them. Pure: the glyph teacher holds the state.
import { HelpMark } from '../frame/HelpMark';

export interface PixelFontProps {
  /** Characters with taught glyphs, in order. */
  known: readonly string[];
  text: string;
  busy: boolean;
  /** A video is selected and paused: there is a sample to teach from. */
  canTeach: boolean;
  message: { error: boolean; text: string } | null;
  onText: (text: string) => void;
  onTeach: () => void;
  onForget: () => void;
}

export function PixelFont(p: PixelFontProps) {
  const teach = p.canTeach && !p.busy && p.text.trim() !== '';
  return (
    <div className="pixel-font" role="group" aria-label="Pixel font">
      <span className="pixel-font-heading">
        Pixel font
        <HelpMark className="pixel-font-help" label="About the pixel font">
          <span>
            OCR reads ordinary fonts. For a blocky pixel font, pause where the region shows every character you need, type what it
            shows and press <b>Teach</b>: the glyphs processing prepares there are kept with their characters.
          </span>
          <span>While the trigger knows glyphs, processing reads the region by matching them, not with OCR; a glyph it does not know makes the reading empty.</span>
          <span>Teach again on other frames to add characters or variants.</span>
        </HelpMark>
      </span>
      <div className="pixel-font-row">
        <input
          type="text"
          aria-label="What the region shows"
          placeholder={p.canTeach ? 'what the region shows' : 'pause the video first'}
          spellCheck={false}
          value={p.text}
          disabled={!p.canTeach}
          onChange={(e) => p.onText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && teach) p.onTeach();
          }}
        />
        <button className="small-button" disabled={!teach} onClick={p.onTeach}>
          {p.busy ? 'Teaching…' : 'Teach'}
        </button>
      </div>
      <span className="pixel-font-known">
        {p.known.length > 0 ? (
          <>
            Reads by glyphs: <b>{p.known.join(' ')}</b>{' '}
            <button className="link-button" onClick={p.onForget}>
              (forget)
            </button>
          </>
        ) : (
          'No glyphs taught: OCR reads the region.'
        )}
      </span>
      {p.message && <span className={'pixel-font-message' + (p.message.error ? ' error' : '')}>{p.message.text}</span>}
    </div>
  );
}
