#!/bin/sh
# Starts the bundled quilldrake-clips with Node; the bundle sits beside this file.
exec node "$(dirname "$(readlink -f "$0")")/quilldrake-clips.mjs" "$@"
