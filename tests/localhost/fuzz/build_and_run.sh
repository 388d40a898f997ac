#!/usr/bin/env bash
# Builds the serve_media fuzzer with clang (libFuzzer + ASan + UBSan) and runs it
# for a bounded time. Usage: build_and_run.sh <work folder> <seconds>
# Exit 0: no crash; 77: clang or libFuzzer is missing (the test is skipped);
# anything else: the fuzzer does not build or found a fault.
set -euo pipefail
work=${1:?work folder}
seconds=${2:-25}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

command -v clang++ >/dev/null || { echo "clang++ not found"; exit 77; }
mkdir -p "$work/corpus"
# libFuzzer itself present? Only its absence skips; our code failing to build fails.
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$work/probe.cpp"
clang++ -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" 2>/dev/null || { echo "libFuzzer not available"; exit 77; }

sources=(
  "$here/serve_media_fuzzer.cpp"
  "$root"/src/localhost/{serve_media,byte_range,file_region,percent_decode,peer_address,access_token,secure_random,media_file}.cpp
  "$root/common/error.cpp"
  "$root/common/utf8.cpp"
  "$root/common/platform/fd.cpp"
)
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$root" "${sources[@]}" -lcrypto -o "$work/serve_media_fuzzer" \
  || { echo "the fuzzer does not build"; exit 1; }

# Seeds: mode byte, then the Range value (even modes) or target, line break, Range.
seed() { printf "$1" > "$work/corpus/$2"; }
seed '\x00bytes=0-' range-open
seed '\x00bytes=100-199' range-closed
seed '\x00bytes=-500' range-suffix
seed '\x00bytes=5000-,0-1' range-set
seed '\x03//tmp/x%%2520y.mp4\nbytes=0-' target-double-encoded
seed '\x03/%%C3%%A9.webm\nbytes=-1' target-utf8

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$work/serve_media_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=512 \
  -dict="$here/serve_media.dict" -print_final_stats=1 "$work/corpus"
