#!/usr/bin/env bash
# End-to-end tests; expects to run inside `unshare --net`, where only loopback exists.
#
# The files run side by side, a few at a time (E2E_JOBS, else from the cores and memory), each in a network namespace
# of its own with only loopback, with its own temporary folder, HOME and X socket folder: their test beds (fixed
# ports), displays, sound servers and profiles cannot meet. Each file's output and artifacts go to test-artifacts/e2e/<file>/; its
# screenshots are then also gathered in test-artifacts/screenshots/. The longest files (by the last run's times) start
# first. At the end the failing files are named, each with its failing tests.
#
#   scripts/e2e.sh [FILE...]     (default: every tests/e2e/**/*.test.mjs and testbed/**/*.test.mjs)
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
ip link set lo up
export QTWEBENGINE_DISABLE_SANDBOX=1

# One file, inside its own namespace (started by this script below). Whatever the file leaves running in the
# namespace is ended (SIGKILL, by process id) once it is over, and named in its output. This shell stays in the
# namespace until then, so the namespace cannot be given to another file meanwhile.
if [[ ${1:-} == --one ]]; then
  # X servers put their sockets in /tmp/.X11-unix whatever their network namespace, and one that starts on a
  # number another file's server uses there replaces or removes its socket: each file gets a folder of its own.
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  node --test --test-reporter=spec "$2" &
  node=$!
  trap 'kill -TERM "$node" 2>/dev/null' TERM
  code=0
  wait "$node" || code=$?
  # A wait cut short by the trap: wait for the end of what it asked.
  kill -0 "$node" 2>/dev/null && { wait "$node" || code=$?; }
  namespace=$(readlink /proc/self/ns/net)
  pids=() names=()
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    ((pid == $$)) && continue
    [[ $(readlink "$entry/ns/net" 2>/dev/null) == "$namespace" ]] || continue
    pids+=("$pid")
    names+=("$(cat "$entry/comm" 2>/dev/null)")
  done
  if ((${#pids[@]} > 0)); then
    kill -KILL "${pids[@]}" 2>/dev/null || true
    echo "# left running when the file ended, now ended: ${names[*]}"
  fi
  exit "$code"
fi

shopt -s globstar nullglob
if (($# > 0)); then specs=("$@"); else specs=(tests/e2e/**/*.test.mjs testbed/**/*.test.mjs); fi
if ((${#specs[@]} == 0)); then
  echo "no end-to-end tests yet"
  exit 0
fi

out=test-artifacts/e2e
mkdir -p "$out"
times_file=$out/durations.tsv
# A file that takes longer than this has hung.
file_limit=${E2E_FILE_TIMEOUT:-1500}

# A file takes about one core while it runs and, with its web engines, up to about 2 GB at its peak.
if [[ -n ${E2E_JOBS:-} ]]; then
  jobs=$E2E_JOBS
else
  cores=$(nproc)
  memory_gb=$(($(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / 1048576))
  jobs=$(((cores * 3 + 3) / 4))
  ((jobs > memory_gb / 2)) && jobs=$((memory_gb / 2))
  ((jobs < 1)) && jobs=1
fi

# The longest first (by the last run), files never timed before them all, so that the last to start are short.
declare -A last=()
if [[ -f $times_file ]]; then
  while IFS=$'\t' read -r seconds file; do last[$file]=$seconds; done <"$times_file"
fi
mapfile -t specs < <(for spec in "${specs[@]}"; do echo -e "${last[$spec]:-99999}\t$spec"; done | sort -rn | cut -f2)

# The folder of one file's output and artifacts: its path with / as -, e.g. tests-e2e-calls-views.
folder_of() {
  local name=${1%.test.mjs}
  echo "$out/${name//\//-}"
}

echo "# ${#specs[@]} end-to-end files, $jobs at a time; each file's output in $out/<file>/output.log"
started=$SECONDS
declare -A pid_of=() began=()
failed=()
# This run's times, kept apart from another run's until the end.
new_times=$(mktemp)
trap 'rm -f "$new_times"' EXIT

# Starts one file in a namespace of its own, with a temporary folder and HOME of its own.
start_file() {
  local spec=$1 dir
  dir=$(folder_of "$spec")
  rm -rf "$dir"
  mkdir -p "$dir"
  local tmp
  tmp=$(mktemp -d /tmp/e2e.XXXXXX)
  # Other users reach into it in some tests (the setup run as another user), as they do into /tmp.
  chmod 0755 "$tmp"
  mkdir -p "$tmp/home"
  (
    export TMPDIR=$tmp HOME=$tmp/home VESTRALUN_E2E_ARTIFACTS=$PWD/$dir
    unset XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME DBUS_SESSION_BUS_ADDRESS DISPLAY
    set +e
    timeout --kill-after=30 "$file_limit" unshare --net --mount -- "$self" --one "$spec" >"$dir/output.log" 2>&1
    code=$?
    ((code == 124 || code == 137)) && echo "# the file did not end within $file_limit s" >>"$dir/output.log"
    rm -rf "$tmp"
    exit "$code"
  ) &
  pid_of[$!]=$spec
  began[$spec]=$SECONDS
}

# Reports a file that ended: one line, and for a failure its failing tests.
finish_file() {
  local spec=$1 code=$2 dir seconds
  dir=$(folder_of "$spec")
  seconds=$((SECONDS - began[$spec]))
  echo -e "$seconds\t$spec" >>"$new_times"
  if ((code == 0)); then
    printf 'ok      %4d s  %s\n' "$seconds" "$spec"
    return
  fi
  failed+=("$spec")
  printf 'FAILED  %4d s  %s (exit %d; %s/output.log)\n' "$seconds" "$spec" "$code" "$dir"
  # The node test runner's "spec" reporter ends with the failing tests, each with its error; else the end of the output.
  if grep -q '^✖ failing tests:' "$dir/output.log"; then
    sed -n '/^✖ failing tests:/,$p' "$dir/output.log" | sed 's/^/    /'
  else
    tail -n 40 "$dir/output.log" | sed 's/^/    /'
  fi
}

queue=("${specs[@]}")
while ((${#queue[@]} > 0 || ${#pid_of[@]} > 0)); do
  while ((${#queue[@]} > 0 && ${#pid_of[@]} < jobs)); do
    start_file "${queue[0]}"
    queue=("${queue[@]:1}")
  done
  code=0
  wait -n -p ended "${!pid_of[@]}" || code=$?
  spec=${pid_of[$ended]}
  unset "pid_of[$ended]"
  finish_file "$spec" "$code"
done

# The times of this run, for the order of the next; files not run this time keep their last time.
for file in "${!last[@]}"; do
  [[ -e $file ]] || continue # a file that is gone
  grep -qF -- $'\t'"$file" "$new_times" || echo -e "${last[$file]}\t$file" >>"$new_times"
done
cp "$new_times" "$times_file"

# Every file's screenshots, also in the one folder where the views' pictures are looked at.
mkdir -p test-artifacts/screenshots
for shots in "$out"/*/screenshots; do cp -f "$shots"/* test-artifacts/screenshots/ 2>/dev/null || true; done

elapsed=$((SECONDS - started))
if ((${#failed[@]} > 0)); then
  echo "# ${#failed[@]} of ${#specs[@]} end-to-end files failed ($((elapsed / 60)) m $((elapsed % 60)) s):"
  printf '#   %s\n' "${failed[@]}"
  exit 1
fi
echo "# all ${#specs[@]} end-to-end files passed ($((elapsed / 60)) m $((elapsed % 60)) s)"
