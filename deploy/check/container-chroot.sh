#!/usr/bin/env bash
# The container image built without a container engine: deploy/container/Dockerfile
# is read instruction by instruction and carried out in clean Debian 12 roots
# made with mmdebstrap from the Debian mirror apt uses here, one root per stage,
# each RUN with chroot in a mount and PID namespace of its own (the build
# context copied as `COPY . .` copies it, .dockerignore honoured). Then the
# final root runs its ENTRYPOINT on the demo recording as a container would
# (`docker run -v DATA:/data`): once as the image's own USER, once as another
# uid (`--user 4242:4242`), and both are compared with a run of the build tree
# here (clip files, their durations, clips.json, exit status) and the clips'
# owners checked.
#
#   deploy/check/container-chroot.sh BIN_DIR [--keep DIR] [--cache DIR]
#        (root; about 2½ minutes here with 4 compile jobs: apt-get, npm ci, the C++ build)
#   BIN_DIR   the build tree's bin folder (the reference run)
#   --keep    leave the final root in DIR, its image configuration (environment,
#             user, working folder, entry point) in DIR.image and the steps'
#             output in DIR.log (deploy/check/recipe-image.sh runs the tool from it)
#   --cache   keep the pristine Debian root's tarball in DIR and reuse it
#
# The base image: the Dockerfile's stages start FROM node:20-bookworm-slim, which
# is debian:bookworm-slim (Debian's minbase) with the Node.js project's Node 20
# in /usr/local, yarn aside, and a "node" user (uid and gid 1000). Debian's
# mirror has no Node 20 (bookworm's nodejs is 18), so that layer is stood in
# for by this machine's Node 20 laid out as the image lays it out:
# /usr/local/bin/node, npm in /usr/local/lib/node_modules/npm with its bin links,
# and the same groupadd/useradd. The binary links only glibc and libstdc++,
# which the root's own Debian packages provide, and `node --version` and
# `npm --version` are run in the root before the Dockerfile's first step.
#
# Two liberties, neither of which reaches the image's files: RUN steps see
# CMAKE_BUILD_PARALLEL_LEVEL (QUILL_JOBS, default 4), so the build shares this
# machine with others (it changes how many compilers run at once, not what they
# make); and where this machine reaches registries through a TLS proxy it
# trusts (NODE_EXTRA_CA_CERTS set here), that certificate file is mounted into
# the steps and named by NODE_EXTRA_CA_CERTS, as a `docker build` here would
# need it passed (a build secret), never copied into a root.
set -euo pipefail
usage() { sed -n '13,19p' "$0" >&2; exit 2; }
bin="" keep="" cache=""
while (($#)); do
  case $1 in
    --keep) keep=${2:?}; shift 2 ;;
    --cache) cache=${2:?}; shift 2 ;;
    -*) usage ;;
    *) [ -z "$bin" ] || usage; bin=$(realpath "$1"); shift ;;
  esac
done
[ -n "$bin" ] && [ -x "$bin/quilldrake-clips" ] || usage
[ "$(id -u)" = 0 ] || { echo "container-chroot: needs root (chroot, mounts)" >&2; exit 2; }
command -v mmdebstrap > /dev/null || { echo "container-chroot: needs mmdebstrap (scripts/setup installs it)" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
dockerfile=$repo/deploy/container/Dockerfile
work=$(mktemp -d /var/tmp/quill-container-XXXXXX)
started=$(date +%s)
log=$work/steps.log

# Every mount is made inside a private mount namespace that ends with its
# command, so nothing stays mounted under $work; checked before removing it.
cleanup() {
  if findmnt -rn -o TARGET | grep -q "^$work/"; then
    echo "container-chroot: mounts left under $work; not removed" >&2
    return
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "container-chroot: $*" >&2; exit 1; }
step() { printf '%4d s  %s\n' "$(($(date +%s) - started))" "$*"; }

# --- The Dockerfile, one instruction a line ---------------------------------
# Continuation lines joined; comment lines (also inside continuations) and
# blank lines dropped, as Docker's parser does.
instructions() {
  local line joined=""
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line =~ ^[[:space:]]*# ]] && continue
    [[ -z $joined && $line =~ ^[[:space:]]*$ ]] && continue
    if [[ $line =~ \\[[:space:]]*$ ]]; then
      joined+="${line%\\*} "
    else
      printf '%s\n' "$joined$line"
      joined=""
    fi
  done < "$1"
  [ -z "$joined" ] || printf '%s\n' "$joined"
}

# --- The build context: what `docker build .` sends ---------------------------
# .dockerignore patterns are anchored at the context's root; a pattern that
# matches a folder leaves out all of it; "**" spans any number of folders, none
# included. As rsync filters: "- /PATTERN", and "**/X" also as "- /X".
# Exceptions ("!") are not translated: the check stops rather than guess.
make_context() {
  local filters=() pattern
  if [ -f "$repo/.dockerignore" ]; then
    while IFS= read -r pattern || [ -n "$pattern" ]; do
      pattern=${pattern%%[[:space:]]}
      [[ -z $pattern || $pattern == \#* ]] && continue
      [[ $pattern == !* ]] && fail ".dockerignore: the exception \"$pattern\" is not translated; extend make_context"
      pattern=${pattern#/}
      filters+=(--filter "- /$pattern")
      [[ $pattern == '**/'* ]] && filters+=(--filter "- /${pattern#'**/'}")
    done < "$repo/.dockerignore"
  fi
  mkdir -p "$work/context"
  rsync -a "${filters[@]}" "$repo/" "$work/context/"
}

# --- Debian 12 roots -----------------------------------------------------------
# The stanzas of apt's own sources that name bookworm suites (deb822 and
# one-line lists), so mmdebstrap uses the mirror apt uses here.
bookworm_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && grep -E '^[[:space:]]*deb[[:space:]].*[[:space:]]bookworm' "$file" || true
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && awk 'BEGIN { RS = ""; ORS = "\n\n" } /\nSuites:[^\n]*bookworm/ || /^Suites:[^\n]*bookworm/' "$file"
  done
}
base_tar() {
  local tar=${cache:-$work}/bookworm-minbase.tar
  if [ ! -s "$tar" ]; then
    mkdir -p "$(dirname "$tar")"
    bookworm_sources > "$work/debian.sources"
    grep -q . "$work/debian.sources" || fail "no bookworm source in apt's lists"
    # The mirror here serves a fixed snapshot: its Release files' dates are old.
    mmdebstrap --quiet --variant=minbase --format=tar \
      --aptopt='Acquire::Check-Valid-Until "false"' --aptopt='Acquire::Languages "none"' \
      bookworm "$tar.partial" "$work/debian.sources" >> "$log" 2>&1 || fail "mmdebstrap failed (log $log)"
    mv "$tar.partial" "$tar"
  fi
  printf '%s' "$tar"
}
# The node:20-bookworm-slim layer on a fresh minbase root (see the top).
node_layer() {
  local root=$1 node npm version
  node=$(readlink -f "$(command -v node)")
  version=$("$node" --version)
  [[ $version == v20.* ]] || fail "this machine's Node.js is $version; the image's base has 20"
  npm=$(dirname "$(dirname "$(readlink -f "$(command -v npm)")")")
  install -D -m 755 "$node" "$root/usr/local/bin/node"
  mkdir -p "$root/usr/local/lib/node_modules"
  cp -a "$npm" "$root/usr/local/lib/node_modules/npm"
  ln -s ../lib/node_modules/npm/bin/npm-cli.js "$root/usr/local/bin/npm"
  ln -s ../lib/node_modules/npm/bin/npx-cli.js "$root/usr/local/bin/npx"
  chroot "$root" groupadd --gid 1000 node
  chroot "$root" useradd --uid 1000 --gid node --shell /bin/bash --create-home node
  stage_env[NODE_VERSION]=${version#v}
}
new_stage() { # IMAGE NAME
  local image=$1 root=$work/stage-$stage_count
  case $image in
    node:20-bookworm-slim | node:20-bookworm) ;;
    *) fail "FROM $image: no stand-in for this base image" ;;
  esac
  mkdir "$root"
  tar -C "$root" -xf "$(base_tar)"
  stage_env=([PATH]=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  node_layer "$root"
  stage_root=$root stage_cwd=/ stage_user=root stage_entrypoint=""
  [ -z "$2" ] || stage_roots[$2]=$root
  stage_roots[$stage_count]=$root
  stage_count=$((stage_count + 1))
  in_root "$root" root / "" node --version >> "$log" 2>&1 || fail "Node.js does not run in the Debian root (log $log)"
  in_root "$root" root / "" npm --version >> "$log" 2>&1 || fail "npm does not run in the Debian root (log $log)"
}

# Runs a command in ROOT as USER (name or uid:gid) in CWD with the stage's
# environment, as a container's process: its own PID namespace, /proc, the
# host's /dev, resolv.conf and hosts; BINDS is "HOST:INSIDE ..." (as docker -v).
in_root() { # ROOT USER CWD BINDS COMMAND...
  local root=$1 user=$2 cwd=$3 binds=$4 env=() name rc=0
  shift 4
  for name in "${!stage_env[@]}"; do env+=("$name=${stage_env[$name]}"); done
  [[ -n ${stage_env[HOME]:-} ]] || if [ "$user" = root ]; then env+=(HOME=/root); else env+=(HOME=/); fi
  env+=(HOSTNAME=quilldrake-build "CMAKE_BUILD_PARALLEL_LEVEL=${QUILL_JOBS:-4}")
  if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
    env+=(NODE_EXTRA_CA_CERTS=/run/host-ca.crt)
    binds+=" $NODE_EXTRA_CA_CERTS:/run/host-ca.crt"
  fi
  [[ $user == *:* ]] || user=$user:$(chroot "$root" id -gn "$user")
  unshare --mount --pid --fork --propagation private -- /bin/bash -c '
    set -e
    root=$1 user=$2 cwd=$3 binds=$4; shift 4
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    for file in /etc/resolv.conf /etc/hosts; do
      rm -f "$root$file"; touch "$root$file"; mount --bind "$file" "$root$file"
    done
    for bind in $binds; do
      if [ -d "${bind%%:*}" ]; then mkdir -p "$root${bind#*:}"; else mkdir -p "$(dirname "$root${bind#*:}")"; touch "$root${bind#*:}"; fi
      mount --bind "${bind%%:*}" "$root${bind#*:}"
    done
    exec chroot --userspec="$user" "$root" /usr/bin/env -i "$@"
  ' in-root "$root" "$user" "$cwd" "$binds" "${env[@]}" /bin/sh -c 'cd "$0" && exec "$@"' "$cwd" "$@" || rc=$?
  # The certificate's mount point is no part of the image.
  rm -f "$root/run/host-ca.crt"
  return "$rc"
}

# $VAR and ${VAR} in an ENV value, from the stage's environment.
expand() {
  local text=$1 out="" name
  while [[ $text =~ ^([^\$]*)\$(\{([A-Za-z_][A-Za-z0-9_]*)\}|([A-Za-z_][A-Za-z0-9_]*))(.*)$ ]]; do
    name=${BASH_REMATCH[3]:-${BASH_REMATCH[4]}}
    out+=${BASH_REMATCH[1]}${stage_env[$name]:-}
    text=${BASH_REMATCH[5]}
  done
  printf '%s' "$out$text"
}
absolute() { [[ $1 == /* ]] && printf '%s' "$1" || printf '%s' "${stage_cwd%/}/$1"; }

# COPY [--from=STAGE] SRC... DEST, with Docker's rules: a folder's contents are
# copied (not the folder), DEST is a folder when it ends in "/" or there are
# several sources; files belong to root.
copy() {
  local from=$work/context args=() src dest
  if [[ $1 == --from=* ]]; then
    from=${stage_roots[${1#--from=}]:-}
    [ -n "$from" ] || fail "COPY $1: no such stage"
    shift
  fi
  args=("$@")
  dest=$(absolute "${args[-1]}")
  unset 'args[-1]'
  if ((${#args[@]} > 1)) || [[ $dest == */ ]]; then mkdir -p "$stage_root$dest"; fi
  for src in "${args[@]}"; do
    src=$from/${src#/}
    [ -e "$src" ] || fail "COPY: $src: not in the build context"
    if [ -d "$src" ]; then
      mkdir -p "$stage_root$dest"
      cp -a --no-preserve=ownership "$src/." "$stage_root$dest/"
    elif [ -d "$stage_root$dest" ]; then
      cp -a --no-preserve=ownership "$src" "$stage_root$dest/"
    else
      mkdir -p "$(dirname "$stage_root$dest")"
      cp -a --no-preserve=ownership "$src" "$stage_root$dest"
    fi
  done
}

# --- The build -----------------------------------------------------------------
declare -A stage_env=() stage_roots=()
stage_count=0 stage_root="" stage_cwd=/ stage_user=root stage_entrypoint=""
step "build context (.dockerignore honoured)"
make_context
for kept_out in .git build node_modules; do
  [ ! -e "$work/context/$kept_out" ] || fail "the build context holds $kept_out (.dockerignore not honoured)"
done
while IFS= read -r instruction; do
  keyword=${instruction%%[[:space:]]*}
  rest=${instruction#"$keyword"}
  rest=${rest#"${rest%%[![:space:]]*}"}
  step "${keyword^^} ${rest:0:100}"
  case ${keyword^^} in
    FROM)
      read -r image as name <<< "$rest"
      [[ -z ${as:-} || ${as^^} == AS ]] || fail "FROM $rest: not understood"
      new_stage "$image" "${name:-}" ;;
    RUN)
      [[ $rest != \[* ]] || fail "RUN in exec form is not handled"
      in_root "$stage_root" "$stage_user" "$stage_cwd" "" /bin/sh -c "$rest" >> "$log" 2>&1 \
        || { tail -n 30 "$log" >&2; fail "RUN failed: ${rest:0:200}"; } ;;
    WORKDIR)
      stage_cwd=$(absolute "$(expand "$rest")")
      mkdir -p "$stage_root$stage_cwd" ;;
    COPY)
      read -r -a words <<< "$rest"
      copy "${words[@]}" ;;
    ENV)
      if [[ $rest == *=* ]]; then
        read -r -a words <<< "$rest"
        for word in "${words[@]}"; do stage_env[${word%%=*}]=$(expand "${word#*=}"); done
      else
        stage_env[${rest%% *}]=$(expand "${rest#* }")
      fi ;;
    USER) stage_user=$rest ;;
    ENTRYPOINT)
      [[ $rest == \[* ]] || fail "ENTRYPOINT in shell form is not handled"
      stage_entrypoint=$rest ;;
    CMD | LABEL | ARG | EXPOSE) ;;
    *) fail "$keyword: not handled by this check" ;;
  esac
done < <(instructions "$dockerfile")
final=$stage_root
[ -n "$stage_entrypoint" ] || fail "the final stage has no ENTRYPOINT"
mapfile -t entrypoint < <(python3 -c 'import json, sys; print("\n".join(json.loads(sys.argv[1])))' "$stage_entrypoint")
step "image built: $(du -sh "$final" | cut -f1) in its root"

# --- The image at work ---------------------------------------------------------
# The demo recording and its configuration, in a folder mounted as /data.
data=$work/data
mkdir -p "$data"
"$repo/demo/make-video" "$data/match.mp4"
cp "$repo/default-configs/demo-arena.json" "$data/game.json"
chmod 755 "$work" "$data"
ref=$work/ref
"$bin/quilldrake-clips" --config "$data/game.json" --output "$ref" "$data/match.mp4" > "$work/ref.txt" 2>&1 \
  || { cat "$work/ref.txt"; fail "the build tree's run failed"; }
ls "$ref"/*.mp4 > /dev/null 2>&1 || fail "the build tree's run wrote no clips"

results=() failed=0
same() { # NAME OUT: clip files, durations, clips.json (the /data path mapped) as the build tree's
  local name=$1 out=$2 ok=1 f a b
  diff <(cd "$ref" && ls *.mp4) <(cd "$out" && ls *.mp4) > /dev/null || { echo "$name: different clip files"; ok=0; }
  diff <(python3 -m json.tool "$ref/clips.json") <(sed "s|\"/data/|\"$data/|g" "$out/clips.json" | python3 -m json.tool) \
    > /dev/null || { echo "$name: different clips.json"; ok=0; }
  for f in "$ref"/*.mp4; do
    a=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    b=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out/$(basename "$f")" 2>/dev/null || echo missing)
    [ "$a" = "$b" ] || { echo "$name: duration of $(basename "$f") differs: $a vs $b"; ok=0; }
  done
  ((ok))
}
container() { # NAME USER(uid:gid) CONFIG: one `docker run` of the image, judged
  local name=$1 user=$2 config=$3 out=$data/$1 t ok=1 rc=0 owners
  t=$(date +%s)
  mkdir -p "$out"
  chown "$user" "$out"
  in_root "$final" "$user" "$stage_cwd" "$data:/data" "${entrypoint[@]}" \
    --config "$config" --output "/data/$name/clips" /data/match.mp4 > "$work/$name.txt" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { echo "$name: exit $rc"; cat "$work/$name.txt"; ok=0; }
  if [ -d "$out/clips" ]; then
    same "$name" "$out/clips" || ok=0
    owners=$(find "$out/clips" -exec stat -c %u:%g {} + | sort -u | tr '\n' ' ')
    [ "$owners" = "$user " ] || { echo "$name: files owned by $owners, not $user"; ok=0; }
  else
    echo "$name: no clips folder"; ok=0
  fi
  if ((ok)); then results+=("$name: passed ($(($(date +%s) - t)) s)"); else results+=("$name: FAILED ($(($(date +%s) - t)) s)"); failed=1; fi
  echo "${results[-1]}"
}
image_user=$stage_user
[[ $image_user == *:* ]] || image_user=$(chroot "$final" id -u "$image_user"):$(chroot "$final" id -g "$image_user")
step "run as the image's user ($stage_user, $image_user), the shipped configuration"
container image-user "$image_user" demo-arena
step "run as --user 4242:4242, a configuration file from /data"
container other-user 4242:4242 /data/game.json

if [ -n "$keep" ]; then
  rm -rf "$keep"
  mkdir -p "$(dirname "$keep")"
  mv "$final" "$keep"
  cp "$log" "$keep.log"
  # The image's configuration, as fake-docker reads it.
  {
    declare -p stage_env | sed 's/^declare -A stage_env=/declare -A image_env=/'
    printf 'image_user=%q image_cwd=%q\n' "$stage_user" "$stage_cwd"
    printf 'image_entrypoint=(%s)\n' "$(printf '%q ' "${entrypoint[@]}")"
  } > "$keep.image"
  echo "final root kept in $keep (the steps' output in $keep.log)"
fi
step "done"
printf '%s\n' "${results[@]}"
exit $failed
