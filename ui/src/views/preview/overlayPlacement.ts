// Where a preview target's result (its filtered image and recognised text)
// goes so that it stays inside the player: right below the region when it fits,
// else above it (clear of the id label), else beside it, else inside the
// player's bottom edge; always shifted sideways into the player. Screen pixels
// relative to the player's box. Pure.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Room kept above a region for its id label. */
export const LABEL_HEIGHT = 24;
const GAP = 2;

/** The filtered image's shown size: the region's, shrunk to at most 60 % of the player each way so text fits beside it. */
export function imageSize(region: { width: number; height: number }, player: { width: number; height: number }): { width: number; height: number } {
  const scale = Math.min(1, (player.width * 0.6) / region.width || 1, (player.height * 0.6) / region.height || 1);
  return { width: region.width * scale, height: region.height * scale };
}

export function placeResult(region: Box, result: { width: number; height: number }, player: { width: number; height: number }): { left: number; top: number } {
  const fitsBelow = region.top + region.height + result.height <= player.height;
  const above = region.top - LABEL_HEIGHT - GAP - result.height;
  const clampX = (x: number) => Math.max(0, Math.min(x, player.width - result.width));
  const clampY = (y: number) => Math.max(0, Math.min(y, player.height - result.height));
  if (fitsBelow) return { left: clampX(region.left), top: region.top + region.height };
  if (above >= 0) return { left: clampX(region.left), top: above };
  const right = region.left + region.width + GAP;
  if (right + result.width <= player.width) return { left: right, top: clampY(region.top) };
  const left = region.left - GAP - result.width;
  if (left >= 0) return { left, top: clampY(region.top) };
  return { left: clampX(region.left), top: clampY(player.height - result.height) };
}

/** Where the id label goes: above the region, or inside its top edge when the region touches the player's top. */
export function placeLabel(region: Box): { top: number } {
  return { top: region.top >= LABEL_HEIGHT ? region.top - LABEL_HEIGHT : region.top };
}
