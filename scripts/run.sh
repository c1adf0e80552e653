#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DOXLE_BUILD_TESTS=OFF
if [ -x build/release/tools/sign/oxlex-sign ]; then
  echo "The desktop program is not built yet; running the package tool oxlex-sign:"
  build/release/tools/sign/oxlex-sign "$@" || true
else
  echo "Built the libraries; no program is built yet."
fi
