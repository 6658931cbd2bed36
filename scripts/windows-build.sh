#!/usr/bin/env bash
# Builds tessellor-cli.exe for 64-bit Windows: the libraries once (cached, see
# windows-deps.sh), then the program in build-windows/. With --ui, the window
# too (tessellor.exe, in build-windows-ui/), on Qt built once by windows-qt.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$(scripts/windows-deps.sh | tail -n 1)"
export TESSELLOR_MINGW_PREFIX="$prefix"
if [ "${1:-}" = "--ui" ]; then
    TESSELLOR_MINGW_QT="$(scripts/windows-qt.sh | tail -n 1)"
    export TESSELLOR_MINGW_QT
    cmake --preset windows-ui > /dev/null
    cmake --build --preset windows-ui
    echo "build-windows-ui/ui/tessellor.exe"
    exit 0
fi
cmake --preset windows > /dev/null
cmake --build --preset windows
echo "build-windows/tessellor-cli.exe"
