#!/usr/bin/env bash
# End-to-end tests; expects to run inside `unshare --net`, where only loopback exists.
set -euo pipefail
cd "$(dirname "$0")/.."
ip link set lo up
export QTWEBENGINE_DISABLE_SANDBOX=1
mkdir -p test-artifacts
shopt -s globstar nullglob
specs=(tests/e2e/**/*.test.mjs testbed/**/*.test.mjs)
if ((${#specs[@]} == 0)); then
  echo "no end-to-end tests yet"
  exit 0
fi
timeout 3000 node --test --test-concurrency=1 "${specs[@]}"
