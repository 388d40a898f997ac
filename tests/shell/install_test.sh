#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the programs beside ffmpeg, ffprobe and
# the OCR data, the commands on the prefix's bin/ with their man pages, and a valid
# desktop entry and AppStream metainfo with the icons, so the menu shows it. The
# installed executables run and find their files.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for file in lib/quilldrake/quilldrake lib/quilldrake/ffmpeg lib/quilldrake/ffprobe \
            lib/quilldrake/data/tessdata/eng.traineddata lib/quilldrake/quilldrake-media \
            bin/quilldrake bin/quilldrake-job bin/quilldrake-clips bin/quilldrake-filter-probe \
            share/man/man1/quilldrake.1.gz share/man/man1/quilldrake-job.1.gz \
            share/man/man1/quilldrake-clips.1.gz share/man/man1/quilldrake-filter-probe.1.gz \
            share/metainfo/io.github.quilldrake.Quilldrake.metainfo.xml \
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
appstreamcli validate --no-net "$prefix/share/metainfo/io.github.quilldrake.Quilldrake.metainfo.xml" >/dev/null
grep -qx "Exec=$prefix/bin/quilldrake" "$prefix/share/applications/quilldrake.desktop" ||
  { echo "desktop entry does not run $prefix/bin/quilldrake" >&2; exit 1; }
[ "$(identify -format '%wx%h' "$prefix/share/icons/hicolor/256x256/apps/quilldrake.png")" = 256x256 ]
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/quilldrake" --version)" = 0.13.2 ]
"$prefix/lib/quilldrake/ffmpeg" -hide_banner -version >/dev/null
# The commands run through their links in bin/ (quilldrake-clips finds its bundle).
"$prefix/bin/quilldrake-job" --help >/dev/null
"$prefix/bin/quilldrake-clips" --help | grep -q "^Usage: quilldrake-clips" ||
  { echo "quilldrake-clips from bin/ does not run" >&2; exit 1; }
echo "install layout and desktop entry OK"
