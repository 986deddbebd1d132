#!/usr/bin/env bash
# Installs what is missing, builds the release interpreter and runs a sample program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
./build/release/quillo -b examples/hello.sno
