#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the program; the
# script ends with the program's own exit status.
# It starts the desktop program, oxle (build/release/oxle, beside the
# build's assets/ folder), with its arguments as the files to open
# (bash scripts/run.sh project.oxle). When the first argument is one of the
# package tool's commands (cert, pack, verify, key) it runs oxlex-sign with
# the arguments instead (bash scripts/run.sh verify tool.oxlex).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DOXLE_BUILD_TESTS=OFF -DOXLE_BUILD_BENCH=ON -DOXLE_WERROR=OFF -DOXLE_UNITY=ON
case "${1-}" in
  cert | pack | verify | key) exec build/release/tools/sign/oxlex-sign "$@" ;;
esac
exec build/release/oxle "$@"
