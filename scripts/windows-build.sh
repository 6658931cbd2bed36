#!/usr/bin/env bash
# Builds tessellor-cli.exe for 64-bit Windows: the libraries once (cached, see
# windows-deps.sh), then the program in build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$(scripts/windows-deps.sh | tail -n 1)"
export TESSELLOR_MINGW_PREFIX="$prefix"
cmake --preset windows > /dev/null
cmake --build --preset windows
echo "build-windows/tessellor-cli.exe"
