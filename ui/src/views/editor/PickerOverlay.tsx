// The box that follows the pointer while a colour is picked.
import { observer } from 'mobx-react-lite';
import type { ColourPicker } from '../../stores/editor/colourPicker';

export const PickerOverlay = observer(function PickerOverlay({ picker }: { picker: ColourPicker }) {
  const hover = picker.hover;
  if (!picker.picking || !hover) return null;
  const c = picker.colour;
  return (
    <div className="picker-overlay" style={{ left: hover.clientX + 16, top: hover.clientY }}>
      {hover.pixel && c ? (
        <>
          <div className="picker-line">
            <span className="picker-swatch" style={{ background: `rgb(${c.r}, ${c.g}, ${c.b})` }} />
            RGB ({c.r}, {c.g}, {c.b}) @ ({hover.pixel.x}px, {hover.pixel.y}px)
          </div>
          <div className="picker-note">Click to select color</div>
        </>
      ) : (
        <div className="picker-note">Hover over video to select a color</div>
      )}
      <div className="picker-note">ESC or right click to cancel</div>
    </div>
  );
});
