#!/usr/bin/env bash
# Runs every benchmark against the loopback test bed and prints its figures beside their targets. Expects a built
# tree (scripts/build.sh) and a private network namespace with only loopback (`unshare --net`).
set -euo pipefail
cd "$(dirname "$0")/.."
ip link set lo up
node bench/bundle-size.mjs
node bench/startup.mjs
node bench/idle.mjs
node bench/call-setup.mjs
node bench/views-scale.mjs
node bench/presence-scale.mjs
node bench/large-directory.mjs
node bench/oversized-frame.mjs
node bench/update-download.mjs
node bench/quiet-after-calls.mjs
node bench/call-cost.mjs
