#!/usr/bin/env bash
# Writes the stored PNG references of the picture tests (tests/data/pictures)
# from the current code: builds the test build, then runs the tests that
# compare pictures with OXLE_WRITE_REFERENCES=1. Look at the written
# pictures before committing them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/test -DCMAKE_BUILD_TYPE=Debug -DOXLE_SANITIZE=ON -DOXLE_WERROR=ON -DOXLE_BUILD_BENCH=OFF
OXLE_WRITE_REFERENCES=1 ctest --test-dir build/test -R 'StoredPicture' --output-on-failure
git status --short tests/data/pictures
