#!/bin/sh
# Runs the scope rebuild benchmark, which times FFmpeg's waveform (parade
# display) and vectorscope filters on the same 384 x 216 frame in the same
# run, and prints our time, FFmpeg's time and the ratio (FFmpeg's time over
# ours; above 1 we are faster). A rebuild runs inside a paint: ours should
# stay well under one display period (below 4 ms).
#
#   bench/app/panels/scopes_vs_ffmpeg.sh [BUILD_FOLDER]   (default build/release)
set -eu
build=${1:-build/release}
program="$build/bench/app/scopes_bench"
if [ ! -x "$program" ]; then
  echo "no $program: build the target scopes_bench first" >&2
  exit 1
fi
"$program" --benchmark_filter=BM_ScopeRebuild 2>/dev/null | awk '
  function num(v,  s) {
    s = substr(v, length(v))
    if (s == "k") return substr(v, 1, length(v) - 1) * 1e3
    if (s == "m") return substr(v, 1, length(v) - 1) * 1e-3
    if (s == "u") return substr(v, 1, length(v) - 1) * 1e-6
    return v + 0
  }
  /^BM_/ {
    for (i = 2; i <= NF; i++) {
      split($i, kv, "=")
      if (kv[1] == "ours_ms") ours = num(kv[2])
      if (kv[1] == "ffmpeg_ms") theirs = num(kv[2])
    }
    if (ours > 0) printf "%s: ours %.3f ms, FFmpeg %.3f ms, ratio %.2f\n", $1, ours, theirs, theirs / ours
  }'
