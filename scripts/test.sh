#!/usr/bin/env bash
# Runs every test: interface unit tests, shell unit tests, and the end-to-end
# tests (real shell under Xvfb, Chromium, the loopback PBX) in a private
# network namespace that has only loopback. Each stage says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local started=$SECONDS
  "$@"
  echo "# $* took $((SECONDS - started)) s"
}

stage scripts/install-deps.sh
stage scripts/build.sh

stage scripts/check-format.sh
stage npm run --silent typecheck
stage npm run --silent lint
stage npx vitest run --passWithNoTests
stage ctest --test-dir build --output-on-failure -j"$(nproc)"

stage unshare --net -- scripts/e2e.sh
