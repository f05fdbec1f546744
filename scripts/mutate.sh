#!/usr/bin/env bash
# Mutation testing of one interface folder with StrykerJS, e.g. `scripts/mutate.sh interface/queues`. Prints the
# faults that no unit test noticed; the full report goes to test-artifacts/mutation/. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-}
folder=${folder%/}
if [[ -z $folder || ! -d $folder || $folder != interface* ]]; then
  echo "usage: scripts/mutate.sh <folder under interface/>, e.g. interface/queues" >&2
  exit 2
fi
MUTATE_FOLDER=$folder exec npx stryker run stryker.config.mjs
