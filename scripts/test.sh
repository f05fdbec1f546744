#!/usr/bin/env bash
# Runs every test: interface unit tests, shell unit tests, and the end-to-end
# tests (real shell under Xvfb, Chromium, the loopback PBX) in a private
# network namespace that has only loopback. Each stage says how long it took;
# a stage that fails does not stop those after it (but for installing and
# building), and the end names every stage that failed.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=()
stage() {
  local started=$SECONDS code=0
  "$@" || code=$?
  echo "# $* took $((SECONDS - started)) s$( ((code == 0)) || echo ", FAILED ($code)")"
  ((code == 0)) || failed+=("$*")
}

scripts/install-deps.sh
stage scripts/build.sh
((${#failed[@]} == 0)) || exit 1

stage scripts/check-format.sh
stage npm run --silent typecheck
stage npm run --silent lint
stage npx vitest run --passWithNoTests
stage ctest --test-dir build --output-on-failure -j"$(nproc)"

stage unshare --net -- scripts/e2e.sh

if ((${#failed[@]} > 0)); then
  echo "# ${#failed[@]} stages failed:"
  printf '#   %s\n' "${failed[@]}"
  exit 1
fi
