#!/bin/sh
# Runs the Gaussian blur benchmark, which times FFmpeg's gblur on the same
# 1920 x 1080 float frame in the same run, and prints one line per radius:
# our time, FFmpeg's time and the ratio (FFmpeg's time over ours; above 1 we
# are faster), with the stepping and the reads per texel of the row passes.
#
#   bench/effects/gaussian_vs_gblur.sh [BUILD_FOLDER]   (default build/release)
set -eu
build=${1:-build/release}
program="$build/bench/effects/effects_blur_bench"
if [ ! -x "$program" ]; then
  echo "no $program: build the target effects_blur_bench first" >&2
  exit 1
fi
"$program" --benchmark_filter='BM_Gaussian/' 2>/dev/null | awk '
  /^BM_Gaussian\// {
    split($1, name, "/")
    ours = ""; theirs = ""; ratio = ""; step = ""; reads = ""
    for (i = 2; i <= NF; i++) {
      split($i, kv, "=")
      if (kv[1] == "ours_ms") ours = kv[2]
      else if (kv[1] == "ffmpeg_ms") theirs = kv[2]
      else if (kv[1] == "ratio") ratio = kv[2]
      else if (kv[1] == "step") step = kv[2]
      else if (kv[1] == "reads_per_texel") reads = kv[2]
    }
    printf "radius %4s: ours %8.2f ms  gblur %8.2f ms  ratio %.3f  (step %s, %.3f reads per texel)\n", name[2], ours, theirs, ratio, step, reads
  }'
