#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), and runs all tests.
# It builds with clang where installed, and then the same build holds the
# fuzz targets (scripts/fuzz.sh replays them from it); another compiler
# (CC=gcc CXX=g++ bash scripts/test.sh) builds and runs the tests alone.
# CI builds with line tables only (-g1): enough for the sanitizers' reports,
# and a fraction of the disk and link time. The libraries compile in unity
# batches (OXLE_UNITY), which parse their shared headers once a batch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null; then
  export CC=clang CXX=clang++
fi
dir=build/test
compiler=$(command -v "${CXX:-c++}")
if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$compiler" "$dir/CMakeCache.txt"; then
  # A build folder made with another compiler is configured afresh.
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
fuzz=OFF
if "$compiler" --version | grep -qi clang; then fuzz=ON; fi
debug=-g
if [ -n "${CI:-}" ]; then debug=-g1; fi
# clang's unoptimised code runs the toolkit's and the effects' pixel loops
# several times slower than GCC's; -O1 keeps the tests quick. The tests' own
# code stays at -O0, which compiles in about 60 % of the time.
test_code=
if [ $fuzz = ON ]; then debug="$debug -O1" test_code=-O0; fi
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DOXLE_SANITIZE=ON -DOXLE_FUZZ=$fuzz -DOXLE_WERROR=ON \
  -DOXLE_BUILD_BENCH=OFF -DOXLE_UNITY=ON -DCMAKE_CXX_FLAGS_DEBUG="$debug" -DCMAKE_C_FLAGS_DEBUG="$debug" \
  -DOXLE_TEST_CODE_FLAGS="$test_code"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
