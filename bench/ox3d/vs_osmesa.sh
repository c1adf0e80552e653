#!/bin/sh
# Runs the 3D frame benchmark, which draws the same triangles with OSMesa in
# the same run, and prints one line per benchmark: our frames per second,
# OSMesa's, and the ratio (OSMesa's frame time over ours; above 1 we are
# faster). OSMesa draws without shadows at one sample a pixel, so the ratio
# is a lower bound. Each benchmark runs three times and the medians are
# shown: the first OSMesa context of a process draws at about half the speed
# of later ones, so a single run flatters us in the first benchmark.
# cpu_ms is the processor time of one of our frames on all threads together,
# osmesa_cpu_ms OSMesa's: a loaded machine disturbs these less than frame times.
#
#   bench/ox3d/vs_osmesa.sh [BUILD_FOLDER]   (default build/release)
set -eu
build=${1:-build/release}
program="$build/bench/ox3d/ox3d_render_scene_bench"
if [ ! -x "$program" ]; then
  echo "$program is not built (scripts/bench.sh builds it)" >&2
  exit 1
fi
"$program" --benchmark_format=console --benchmark_repetitions=3 2>/dev/null | awk '
  /^BM_.*_median/ {
    name = $1; sub(/\/iterations.*/, "", name)
    fps = ""; peer = ""; ratio = ""; cpu = ""; peerCpu = ""
    for (i = 2; i <= NF; ++i) {
      if ($i ~ /^fps=/) fps = substr($i, 5)
      if ($i ~ /^osmesa_fps=/) peer = substr($i, 12)
      if ($i ~ /^ratio=/) ratio = substr($i, 7)
      if ($i ~ /^cpu_ms=/) cpu = substr($i, 8)
      if ($i ~ /^osmesa_cpu_ms=/) peerCpu = substr($i, 15)
    }
    printf "%-20s ours %s fps  OSMesa %s fps  ratio %s  cpu_ms %s  osmesa_cpu_ms %s\n", name, fps, peer, ratio, cpu, peerCpu
  }'
