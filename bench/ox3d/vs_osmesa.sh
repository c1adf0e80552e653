#!/bin/sh
# Runs the 3D frame benchmark, which draws the same triangles with OSMesa in
# the same run, and prints one line per benchmark: our frames per second,
# OSMesa's, and the ratio (OSMesa's frame time over ours; above 1 we are
# faster). OSMesa draws without shadows at one sample a pixel, so the ratio
# is a lower bound.
#
#   bench/ox3d/vs_osmesa.sh [BUILD_FOLDER]   (default build/release)
set -eu
build=${1:-build/release}
program="$build/bench/ox3d/ox3d_render_scene_bench"
if [ ! -x "$program" ]; then
  echo "$program is not built (scripts/bench.sh builds it)" >&2
  exit 1
fi
"$program" --benchmark_format=console 2>/dev/null | awk '
  /^BM_/ {
    name = $1; sub(/\/iterations.*/, "", name)
    fps = ""; peer = ""; ratio = ""
    for (i = 2; i <= NF; ++i) {
      if ($i ~ /^fps=/) fps = substr($i, 5)
      if ($i ~ /^osmesa_fps=/) peer = substr($i, 12)
      if ($i ~ /^ratio=/) ratio = substr($i, 7)
    }
    printf "%-20s ours %s fps  OSMesa %s fps  ratio %s\n", name, fps, peer, ratio
  }'
