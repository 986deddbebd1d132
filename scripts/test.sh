#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in the release, the
# sanitizer (ASan+UBSan) and the collector-torture builds.  Give preset names to run only those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release asan torture)
for p in "${presets[@]}"; do
  echo "=== $p ==="
  cmake --workflow --preset "$p"
done
