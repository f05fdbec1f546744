#!/usr/bin/env bash
# Long runs of the random drivers that CI runs briefly: the bridge's requests and command arguments, update
# manifests and minisign keys and signatures, the dialog-info reader and the number normaliser.
# Usage: scripts/fuzz.sh [inputs per driver, default 1000000]; FUZZ_SEED=N replays a run the drivers printed.
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_ITERATIONS="${1:-1000000}"
QT_QPA_PLATFORM=offscreen build/shell/src/runtime/tests/shell_runtime_tests --gtest_filter='BridgeFuzz.*'
build/shell/src/updater/tests/updater_tests --gtest_filter='UpdateDecodingFuzz.*'
npx vitest run interface/phone/input-fuzz.test.ts
