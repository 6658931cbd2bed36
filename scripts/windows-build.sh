#!/usr/bin/env bash
# Builds tessellor-cli.exe for 64-bit Windows: the libraries once (cached, see
# windows-deps.sh), then the program in build-windows/; with --tests also the
# tests, build-windows/tests/tessellor_tests.exe (run by tests/windows/gtest.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="$(scripts/windows-deps.sh | tail -n 1)"
export TESSELLOR_MINGW_PREFIX="$prefix"
cmake --preset windows > /dev/null
cmake --build --preset windows
echo "build-windows/tessellor-cli.exe"
if [ "${1:-}" = --tests ]; then
    cmake --build --preset windows-tests
    echo "build-windows/tests/tessellor_tests.exe"
fi
