#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the application beside ffmpeg, ffprobe
# and its OCR data, a command on the prefix's bin/, and a valid desktop entry with
# its icons, so the menu shows it. The installed executable runs.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in lib/quilldrake/quilldrake lib/quilldrake/ffmpeg lib/quilldrake/ffprobe \
            lib/quilldrake/data/tessdata/eng.traineddata bin/quilldrake \
            share/applications/quilldrake.desktop \
            share/icons/hicolor/32x32/apps/quilldrake.png share/icons/hicolor/128x128/apps/quilldrake.png \
            share/icons/hicolor/256x256/apps/quilldrake.png; do
  [ -e "$prefix/$file" ] || { echo "missing after install: $file" >&2; exit 1; }
done
# The shipped configurations, every one of them.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for config in "$source_dir"/default-configs/*.json; do
  [ -e "$config" ] || continue
  cmp -s "$config" "$prefix/lib/quilldrake/default-configs/$(basename "$config")" ||
    { echo "not installed: default-configs/$(basename "$config")" >&2; exit 1; }
done
desktop-file-validate "$prefix/share/applications/quilldrake.desktop"
grep -qx "Exec=$prefix/bin/quilldrake" "$prefix/share/applications/quilldrake.desktop" ||
  { echo "desktop entry does not run $prefix/bin/quilldrake" >&2; exit 1; }
[ "$(identify -format '%wx%h' "$prefix/share/icons/hicolor/256x256/apps/quilldrake.png")" = 256x256 ]
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/quilldrake" --version)" = 0.13.2 ]
"$prefix/lib/quilldrake/ffmpeg" -hide_banner -version >/dev/null
echo "install layout and desktop entry OK"
