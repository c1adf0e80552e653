#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the program; the
# script ends with the program's own exit status.
# Without arguments it starts the desktop program, oxle (build/release/oxle,
# beside the build's assets/ folder). With arguments it runs the package
# tool oxlex-sign with them (bash scripts/run.sh verify tool.oxlex).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DOXLE_BUILD_TESTS=OFF -DOXLE_BUILD_BENCH=ON -DOXLE_WERROR=OFF
if [ $# -eq 0 ]; then
  exec build/release/oxle
fi
exec build/release/tools/sign/oxlex-sign "$@"
