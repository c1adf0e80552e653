#!/usr/bin/env bash
# Builds the tests that exercise threads with ThreadSanitizer and runs them.
# A new area whose code runs on several threads adds its test program here.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=(
  tests/core/model/core_model_tests          # modifier types registered while others evaluate
  tests/core/catalogue/core_catalogue_tests  # effects registered while others read the catalogue
  tests/core/eval/core_eval_tests            # the text hooks
  tests/js/js_realm_test                     # one JavaScript engine per thread
)
bash scripts/setup.sh
targets=()
for p in "${programs[@]}"; do targets+=("$(basename "$p")"); done
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXLE_TSAN=ON -DOXLE_WERROR=ON \
  -DOXLE_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$(nproc)" --target "${targets[@]}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1} suppressions=$PWD/scripts/tsan.supp"
status=0
for p in "${programs[@]}"; do
  echo "== $(basename "$p")"
  "build/tsan/$p" --gtest_brief=1 || status=1
done
exit $status
