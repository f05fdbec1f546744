#!/usr/bin/env bash
# Mutation testing of one interface folder with StrykerJS, e.g. `scripts/mutate.sh interface/queues`, or of one file
# of a large folder (`scripts/mutate.sh interface/phone/phone.ts`). Prints the faults that no unit test noticed; the
# full report goes to test-artifacts/mutation/. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-}
folder=${folder%/}
if [[ -z $folder || ! -e $folder || $folder != interface* ]]; then
  echo "usage: scripts/mutate.sh <folder or file under interface/>, e.g. interface/queues" >&2
  exit 2
fi
MUTATE_FOLDER=$folder exec npx stryker run stryker.config.mjs
