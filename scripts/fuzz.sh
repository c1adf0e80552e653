#!/usr/bin/env bash
# The libFuzzer targets of every reader of outside input, built with clang.
#   fuzz.sh                      replays each target's corpus, then fuzzes it
#                                for FUZZ_SECONDS (10) seconds with a fixed seed
#   fuzz.sh TARGET [SECONDS]     one long session of one target (600 s)
#   fuzz.sh --seeds              writes the seed corpora in fuzz/corpus/ anew
#                                with the project's own writers
# FUZZ_BUILD=DIR takes the targets from a build folder that already holds
# them (the test build made with clang, as CI does); otherwise they are built
# in build/fuzz. The corpus replays run FUZZ_JOBS (2) targets at a time.
# New inputs found go to build/fuzz/found/TARGET, never into the committed
# corpus; a crashing input is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build/fuzz}
if [ ! -f "$build/fuzz_targets.txt" ] || [ "$build" = build/fuzz ]; then
  build=build/fuzz
  bash scripts/setup.sh
  CC=clang CXX=clang++ bash scripts/build.sh build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXLE_FUZZ=ON \
    -DOXLE_WERROR=ON -DOXLE_BUILD_TESTS=OFF -DOXLE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
bin=$build/fuzz
mkdir -p build/fuzz/artifacts

if [ "${1:-}" = "--seeds" ]; then
  rm -rf fuzz/corpus
  "$bin/fuzz_make_seeds" fuzz/corpus
  echo "Wrote fuzz/corpus/"
  exit 0
fi

run() {  # run TARGET SECONDS [SEED]
  local target=$1 seconds=$2 seed=${3:-0} log status=0
  local extra=(-seed="$seed")
  # The JavaScript engine keeps what each minifier call, expression or
  # script compiled until it collects garbage, which libFuzzer's per-input leak
  # check takes for a leak.
  case "$target" in minify_js | expression_eval | script_context | canvas_replay) extra+=(-detect_leaks=0) ;; esac
  mkdir -p "build/fuzz/found/$target" "fuzz/corpus/$target"
  log=build/fuzz/$target.log
  echo "== $target (${seconds} s)"
  "$bin/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="build/fuzz/artifacts/$target-" "build/fuzz/found/$target" "fuzz/corpus/$target" >"$log" 2>&1 ||
    status=$?
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' "$log" || true
  if [ $status -ne 0 ]; then tail -40 "$log"; fi
  return $status
}

if [ $# -ge 1 ]; then
  run "$1" "${2:-600}"
  exit $?
fi
# One target's run with its lines printed together when it ends.
replay() {
  local out status=0
  # A fixed seed: the short runs of CI explore the same inputs each time, so
  # they pass or fail alike; the long sessions above take a fresh seed.
  out=$(run "$1" "${FUZZ_SECONDS:-10}" 1 2>&1) || status=$?
  printf '%s\n' "$out"
  if [ $status -ne 0 ]; then echo "fuzz target $1 failed"; fi
  return $status
}
status=0
running=0
while IFS= read -r target; do
  [ -n "$target" ] || continue
  replay "$target" &
  running=$((running + 1))
  if [ $running -ge "${FUZZ_JOBS:-2}" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done < "$build/fuzz_targets.txt"
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
