#!/usr/bin/env bash
# Installs what quillo needs to build and test on Debian, when it is missing.
set -euo pipefail
need=()
for pkg in g++ cmake ninja-build libgtest-dev libgdbm-compat-dev libgdbm-dev perl python3; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
