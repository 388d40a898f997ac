#!/usr/bin/env bash
# Saved-model runtime speed: MobileNet v1 0.75/224 (written by the test writer)
# on 1 and 2 kernel threads, against one Eigen GEMM of the same build in the
# same run. usage: run.sh BIN_DIR DATA_DIR (DATA_DIR unused: the model is
# written to a temporary folder).
set -euo pipefail
bin=${1:?usage: run.sh BIN_DIR DATA_DIR}
if [[ ! -x "$bin/tensorflow_bench" ]]; then
  echo "tensorflow: no $bin/tensorflow_bench (build with QUILL_BUILD_BENCH=ON)" >&2
  exit 1
fi
"$bin/tensorflow_bench" --benchmark_format=csv 2>/dev/null | awk -F, '
  /^"BM_/ {
    name = $1; gsub(/"/, "", name)
    split(name, part, "/")
    gflops[part[1] "/" part[2]] = $(NF - 1) / 1e9
    ms[part[1] "/" part[2]] = $3
    cpu[part[1] "/" part[2]] = $4
  }
  END {
    ref = gflops["BM_ReferenceGemm/min_time:2.000"]
    if (ref == 0 || gflops["BM_MobileNet/1"] == 0 || gflops["BM_MobileNet/2"] == 0) { print "tensorflow: benchmark gave no figures"; exit 1 }
    printf "mobilenet 325 MMAC: 1 thread %.1f ms (cpu %.1f ms; %.1f GFLOP/s, %.2f x GEMM), 2 threads %.1f ms (%.1f GFLOP/s, %.2f x GEMM)\n",
      ms["BM_MobileNet/1"], cpu["BM_MobileNet/1"], gflops["BM_MobileNet/1"], gflops["BM_MobileNet/1"] / ref,
      ms["BM_MobileNet/2"], gflops["BM_MobileNet/2"], gflops["BM_MobileNet/2"] / ref
    printf "reference GEMM 1024^3, 1 thread: %.1f ms (%.1f GFLOP/s); times are wall clock, GFLOP/s from wall clock\n",
      ms["BM_ReferenceGemm/min_time:2.000"], ref
  }'
