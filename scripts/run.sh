#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the program; the
# script ends with the program's own exit status.
# The desktop program is not built yet: the program run is the package tool
# oxlex-sign, with the arguments given to this script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DOXLE_BUILD_TESTS=OFF -DOXLE_BUILD_BENCH=ON -DOXLE_WERROR=OFF
tool=build/release/tools/sign/oxlex-sign
if [ $# -eq 0 ]; then
  echo "Built. The desktop program is not built yet; the package tool is $tool:"
  echo "  bash scripts/run.sh cert create | pack | verify | key ...   (no arguments: this message)"
  exit 0
fi
exec "$tool" "$@"
