#!/usr/bin/env bash
# Runs the whole test command RUNS times in a row (default 3) while stress-ng keeps the machine busy beside it:
# `--cpu <2 × cores> --io 2`, as a laptop doing other work is. Prints each run's time and result; fails if any run
# failed. stress-ng (Debian package) is installed here, for this use only.
#
#   scripts/test-under-load.sh [RUNS]          e.g. taskset -c 0,1 scripts/test-under-load.sh 1
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
if ! command -v stress-ng >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends stress-ng >/dev/null
fi

# The load runs on the cores this script may use (under taskset, only those).
cores=$(nproc)
stress-ng --cpu $((2 * cores)) --io 2 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
mkdir -p test-artifacts/under-load

failures=0
for ((run = 1; run <= runs; run++)); do
  log=test-artifacts/under-load/run-$run.log
  started=$SECONDS
  if scripts/test.sh >"$log" 2>&1; then result=passed; else result=FAILED && failures=$((failures + 1)); fi
  elapsed=$((SECONDS - started))
  echo "run $run of $runs under stress-ng --cpu $((2 * cores)) --io 2: $result in $((elapsed / 60)) m $((elapsed % 60)) s ($log)"
  [[ $result == FAILED ]] && grep -E '^(FAILED|#   )' "$log" | sed 's/^/    /' || true
done
((failures == 0))
