#!/usr/bin/env bash
# Re-records the game clips in this folder (a one-off: the committed clips are the
# fixtures; nothing in the build or the tests runs this). Installs the games from
# Debian, plays them under Xvfb with Mesa's software renderer, grabs the screen with
# ffmpeg and writes each clip with its truth file and the game's log, then copies
# the packages' copyright files into LICENSES/.
#   tests/games/record.sh [openarena|xboard|funnyboat|seahorse|oneisenough ...]   (default: all)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
games=("$@")
[ ${#games[@]} -gt 0 ] || games=(openarena xboard funnyboat seahorse oneisenough)

apt-get install -y --no-install-recommends openarena openarena-data xboard fairymax funnyboat seahorse-adventures \
  oneisenough xvfb ffmpeg

for game in "${games[@]}"; do
  case "$game" in
    openarena) python3 "$here/record_openarena.py" "$here" --name openarena-dm4 ;;
    xboard) python3 "$here/record_xboard.py" "$here" --name xboard-fairymax ;;
    funnyboat)
      python3 "$here/record_funnyboat.py" "$here" --name funnyboat-endless --seed 26
      python3 "$here/record_funnyboat.py" "$here" --name funnyboat-heldback --seed 99 --seconds 36 ;;
    seahorse) python3 "$here/record_funnyboat.py" "$here" --game seahorse --name seahorse-jungle ;;
    oneisenough)
      python3 "$here/record_funnyboat.py" "$here" --game oneisenough --name oneisenough-field --seed 26
      python3 "$here/record_funnyboat.py" "$here" --game oneisenough --name oneisenough-heldback --seed 8 --seconds 36 ;;
    *) echo "record.sh: unknown game $game" >&2; exit 2 ;;
  esac
done

mkdir -p "$here/LICENSES"
for pkg in $(dpkg-query -W -f '${Package}\n' 'openarena*' xboard fairymax funnyboat seahorse-adventures oneisenough 2>/dev/null); do
  if [ -f "/usr/share/doc/$pkg/copyright" ]; then
    cp "/usr/share/doc/$pkg/copyright" "$here/LICENSES/$pkg.copyright"
  fi
done
