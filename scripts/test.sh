#!/usr/bin/env bash
# Runs every test: interface unit tests, shell unit tests, and the end-to-end
# tests (real shell under Xvfb, Chromium, the loopback PBX) in a private
# network namespace that has only loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

scripts/check-format.sh
npm run --silent typecheck
npm run --silent lint
npx vitest run --passWithNoTests
ctest --test-dir build --output-on-failure -j"$(nproc)"

unshare --net -- scripts/e2e.sh
