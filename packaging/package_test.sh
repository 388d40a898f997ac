#!/usr/bin/env bash
# The Debian package as a user gets it: lintian finds no errors, the desktop entry
# and AppStream metainfo validate, every command has a man page; then
# `apt-get install ./quilldrake_*.deb` on this machine, the installed commands
# run from the PATH (a batch run of the application under Xvfb exports the demo
# recording's clips; quilldrake-clips does the same), and `apt-get purge` leaves
# no file behind. Whatever it installed (the package and any dependency apt
# pulled in) is purged again on every exit.
#
# usage: packaging/package_test.sh [build/quilldrake_VERSION_amd64.deb]
# Needs root (or passwordless sudo) for apt-get; refuses to run when a
# quilldrake package is installed already, so it never removes one it did not
# install.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  debs=(build/quilldrake_*_amd64.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package_test: expected one build/quilldrake_*_amd64.deb (make package)" >&2; exit 1; }
  deb=$PWD/${debs[0]}
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo -n"
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

# --- The package file --------------------------------------------------------
echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" || fail "lintian reports errors"
dpkg-deb -x "$deb" "$work/root"
root=$work/root
desktop-file-validate "$root/usr/share/applications/quilldrake.desktop" || fail "the desktop entry does not validate"
grep -qx "Exec=/usr/bin/quilldrake" "$root/usr/share/applications/quilldrake.desktop" ||
  fail "the desktop entry does not run /usr/bin/quilldrake"
metainfo=$(echo "$root"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metainfo does not validate"
newest=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$metainfo")
[ "$newest" = "$version" ] || fail "the metainfo's newest release is $newest, the package is $version"
for command in quilldrake quilldrake-job quilldrake-clips quilldrake-filter-probe; do
  [ -L "$root/usr/bin/$command" ] || fail "/usr/bin/$command is missing"
  page=$root/usr/share/man/man1/$command.1.gz
  [ -f "$page" ] || fail "no man page for $command"
  # Renders without a complaint from groff, and shows the command's options.
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings.txt")
  [ ! -s "$work/man-warnings.txt" ] || fail "the man page of $command: $(cat "$work/man-warnings.txt")"
  grep -q -- '--help' <<<"$rendered" || fail "the man page of $command lists no options"
done
# Debian's ffmpeg and trained data, not copies.
for link in ffmpeg:../../bin/ffmpeg ffprobe:../../bin/ffprobe; do
  [ "$(readlink "$root/usr/lib/quilldrake/${link%%:*}")" = "${link#*:}" ] ||
    fail "/usr/lib/quilldrake/${link%%:*} is not a link to /usr/bin/${link%%:*}"
done
[[ "$(readlink "$root/usr/lib/quilldrake/data/tessdata/eng.traineddata")" == ../../../../share/tesseract-ocr/*/tessdata/eng.traineddata ]] ||
  fail "/usr/lib/quilldrake/data/tessdata/eng.traineddata is not a link to tesseract-ocr-eng's"

# --- Install -----------------------------------------------------------------
if dpkg-query -W -f='${Status}' quilldrake 2>/dev/null | grep -q "ok installed"; then
  fail "a quilldrake package is installed already; remove it first (this check installs and purges its own)"
fi
# Every path named after the package before, so the purge can be judged by what
# is left (files written by maintainer scripts, triggers or the programs too).
snapshot() { find /usr /etc /opt /var/lib /var/cache -xdev -ipath '*quilldrake*' 2>/dev/null | sort; }
snapshot > "$work/before.txt"
apt_get() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }
# What this install adds: the package and the dependencies apt pulls in, and
# nothing else (packages others install meanwhile are left alone).
apt_get install -s --no-install-recommends "$deb" > "$work/plan.txt" 2>&1 || { cat "$work/plan.txt" >&2; fail "apt-get cannot install $deb"; }
# New packages only: an upgrade ("Inst name [old version] ...") is never purged.
awk '/^Inst / && $3 !~ /^\[/ {print $2}' "$work/plan.txt" > "$work/added.txt"
grep -qx quilldrake "$work/added.txt" || fail "apt-get would not install quilldrake: $(cat "$work/plan.txt")"
purge_installed() {
  mapfile -t added < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' $(cat "$work/added.txt") 2>/dev/null |
                       awk '$2 != "not-installed" {print $1}')
  if ((${#added[@]})); then apt_get purge "${added[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; return 1; }; fi
}
cleanup() {
  status=$?
  purge_installed || { echo "package_test: purging what it installed failed" >&2; status=1; }
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
echo "== apt-get install $(basename "$deb") ($(wc -l < "$work/added.txt") packages)"
apt_get install --no-install-recommends "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install failed"; }
dpkg -L quilldrake | sort > "$work/owned.txt"

# --- The installed commands --------------------------------------------------
export PATH=/usr/bin:/bin
[ "$(command -v quilldrake)" = /usr/bin/quilldrake ] || fail "quilldrake on the PATH is $(command -v quilldrake)"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY quilldrake --version)" = "$version" ] || fail "quilldrake --version is not $version"
for command in quilldrake-job quilldrake-filter-probe quilldrake-clips; do
  "$command" --help >/dev/null || fail "$command --help failed"
  [ "$(man -w "$command")" = "/usr/share/man/man1/$command.1.gz" ] || fail "man $command finds no page"
done

# A private home: the runs leave the user's settings alone.
home=$work/home
mkdir -p "$home/data/Quilldrake" "$work/app-clips" "$work/tool-clips"
echo '{"combineClips": "false"}' > "$home/data/Quilldrake/store.json"
user_env=(env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config")
video=$work/demo.mp4
demo/make-video "$video"

# The demo's kill notices (4, 11, 19, 26 s) are each in a clip listed in
# FOLDER/clips.json, and every listed clip's file is a video.
check_clips() {
  python3 - "$1" "$video" "$2" <<'PY'
import json, os, subprocess, sys
folder, video, who = sys.argv[1:]
try:
    clips = json.load(open(os.path.join(folder, "clips.json")))
except (OSError, ValueError) as e:
    sys.exit(f"{who}: no readable clips.json in {folder}: {e}")
for second in (4, 11, 19, 26):
    if not any(c["start"] <= second <= c["end"] for c in clips):
        sys.exit(f"{who}: no clip covers the kill notice at {second} s: {[(c['start'], c['end']) for c in clips]}")
written = [f for f in os.listdir(folder) if f.endswith(".mp4")]
if len(written) != len(clips):
    sys.exit(f"{who}: {len(clips)} clips listed, {len(written)} files written: {written}")
for name in written:
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "format=duration",
                            "-of", "csv=p=0", os.path.join(folder, name)], capture_output=True, text=True)
    if probe.returncode != 0 or float(probe.stdout or 0) <= 0:
        sys.exit(f"{who}: {name} is not a video: {probe.stderr.strip()}")
print(f"{who}: {len(clips)} clips written and listed")
PY
}

echo "== /usr/bin/quilldrake in batch mode under Xvfb"
"${user_env[@]}" timeout 600 xvfb-run -a /usr/bin/quilldrake -i "$video" -o "$work/app-clips" -c demo-arena -s -e -C \
  >"$work/app.log" 2>&1 || { tail -30 "$work/app.log" >&2; fail "the batch run failed"; }
check_clips "$work/app-clips" quilldrake || { tail -30 "$work/app.log" >&2; exit 1; }

echo "== quilldrake-clips"
"${user_env[@]}" timeout 600 quilldrake-clips --config demo-arena --output "$work/tool-clips" --no-combine "$video" \
  >"$work/clips.log" 2>&1 || { tail -30 "$work/clips.log" >&2; fail "quilldrake-clips failed"; }
check_clips "$work/tool-clips" quilldrake-clips || { tail -30 "$work/clips.log" >&2; exit 1; }

# --- Purge ---------------------------------------------------------------------
echo "== apt-get purge quilldrake"
purge_installed
dpkg-query -W -f='${Status}' quilldrake 2>/dev/null | grep -q "ok installed" && fail "quilldrake is still installed"
# Every file and link of the package is gone (folders are judged by the snapshot:
# /usr/bin and the like stay, they belong to others too).
left=()
while read -r path; do
  if [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; then left+=("$path"); fi
done < "$work/owned.txt"
((${#left[@]} == 0)) || fail "left behind after purge: ${left[*]}"
snapshot > "$work/after.txt"
new=$(comm -13 "$work/before.txt" "$work/after.txt")
[ -z "$new" ] || fail "left behind after purge: $new"
echo "package install, run and purge OK ($(grep -c '^W:' "$work/lintian.txt" || true) lintian warnings)"
