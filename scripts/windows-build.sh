#!/usr/bin/env bash
# Builds tessellor-cli.exe for 64-bit Windows: the libraries once (cached, see
# windows-deps.sh), then the program in build-windows/; with --tests also the
# tests, build-windows/tests/tessellor_tests.exe (run by tests/windows/gtest.sh);
# with --ui the window too (tessellor.exe, in build-windows-ui/), on Qt built
# once by windows-qt.sh.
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
if [ "${1:-}" = --tests ]; then
    cmake --build --preset windows-tests
    echo "build-windows/tests/tessellor_tests.exe"
fi
