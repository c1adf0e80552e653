#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark program.
# bench.sh [NAME-PATTERN] [benchmark options...]: only the programs whose
# name holds NAME-PATTERN; the options go to each program.
# The machines are shared and noisy: read the ratios against the peers that
# the benchmarks run beside our code, not the absolute times.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DOXLE_BUILD_TESTS=OFF -DOXLE_BUILD_BENCH=ON -DOXLE_WERROR=OFF
pattern=${1:-}
[ $# -gt 0 ] && shift
status=0
while IFS= read -r program; do
  [ -n "$program" ] || continue
  case "$(basename "$program")" in *"$pattern"*) ;; *) continue ;; esac
  echo "== $(basename "$program")"
  "$program" "$@" || status=1
done < build/release/benchmarks.txt
exit $status
