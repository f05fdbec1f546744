#!/usr/bin/env bash
# Runs the program against the loopback test PBX (testbed/) with test colleagues
# who answer calls, ring now and then and wait in a queue. Quit the program
# (tray menu, "Hætta") to stop everything. Everything listens on 127.0.0.1 only.
#
# The terminal gets only what a user needs; installing, building, the test bed
# and the program write to build/demo/run.log. A second run while the demo runs
# leaves it alone and only starts the program, which brings its window forward.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$PWD/build/shell/vestralun-softphone
# The demo gets a home of its own: its web-view profile and the certificate
# store that trusts the test bed's CA, so the user's real ones stay untouched.
demo=$PWD/build/demo
state=$demo/testbed.json
log=$demo/run.log
mkdir -p "$demo"

# The environment the program runs in, the same for a first and a second run, so
# that the second finds the first one's single-instance guard.
program_environment() {
  local pbx_name
  pbx_name=$(field pbxHost)
  pbx_name=${pbx_name%:*}
  # Keep access to the user's display and sound server while HOME points elsewhere.
  export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
  if [[ -z ${PULSE_COOKIE:-} && -f $HOME/.config/pulse/cookie ]]; then
    export PULSE_COOKIE=$HOME/.config/pulse/cookie
  fi
  export HOME=$demo/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  # Outside a desktop session (no runtime folder) the demo has one of its own.
  if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    export XDG_RUNTIME_DIR=$demo/runtime
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  fi
  # The PBX host name resolves to loopback for the web view only; loopback ICE
  # candidates let calls connect on a machine without another network.
  export QTWEBENGINE_CHROMIUM_FLAGS="--host-resolver-rules=\"MAP $pbx_name 127.0.0.1\" --allow-loopback-in-peer-connection"
  # The engine's sandbox cannot start as root (a CI or container set-up); a desktop user keeps it.
  if [[ $(id -u) == 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
}

field() { node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]])' "$state" "$1"; }

# Whether the demo of another run is up: the test bed its state file names still runs (a state file left by a demo
# that ended names a process that is gone, or another one), and so does a program of the demo, known by the demo's
# home in its environment, to which the program started here hands over.
demo_is_up() {
  local pid
  [[ -s $state ]] && pid=$(field pid 2>/dev/null) && [[ $pid =~ ^[0-9]+$ ]] || return 1
  grep -qszxF -- "$state" "/proc/$pid/cmdline" || return 1
  grep -qszxF -- "HOME=$demo/home" /proc/[0-9]*/environ
}

# Stops with a message and the end of the log, where the reason is.
fail() {
  echo "run.sh: $1; the end of $log:" >&2
  tail -n 20 "$log" >&2 || true
  exit 1
}

# One demo at a time: the first run holds this lock for as long as it runs.
exec {lock}>>"$demo/run.lock"
if ! flock -n "$lock"; then
  exec {lock}>&-
  for _ in $(seq 900); do
    demo_is_up && break
    sleep 0.1
  done
  demo_is_up && [[ -x $program ]] || fail "another run of the demo holds $demo/run.lock but the demo did not come up"
  program_environment
  echo "run.sh: the demo is already running; its window is brought forward (log: $log)"
  "$program" >>"$log" 2>&1 || fail "the program did not start"
  exit 0
fi

# A state file left by a demo that did not end cleanly names a test bed that is gone.
rm -f "$state"
: >"$log"
echo "run.sh: installing and building (log: $log)"
scripts/install-deps.sh >>"$log" 2>&1 || fail "installing what the demo needs failed"
scripts/build.sh >>"$log" 2>&1 || fail "the build failed"
[[ -x $program ]] || fail "$program was not built"

# Sessions of the test bed's sign-in page are kept, so the next start registers without signing in.
node testbed/start.mjs --colleagues --state-file "$state" --session-file "$demo/sessions.json" >>"$log" 2>&1 {lock}>&- &
testbed=$!
pulse=""
stop_demo() {
  kill -TERM "$testbed" $pulse 2>/dev/null || true
  wait "$testbed" $pulse 2>/dev/null || true
}
trap stop_demo EXIT

# Calls need a microphone. A machine without a sound server (a server, a container) gets a private one for the
# demo: its speaker plays nowhere and its microphone is a steady tone, which the colleagues hear.
if ! pactl info >/dev/null 2>&1; then
  sound=$demo/sound
  rm -rf "$sound"
  mkdir -p -m 700 "$sound/runtime"
  HOME=$sound XDG_RUNTIME_DIR=$sound/runtime PULSE_RUNTIME_PATH=$sound/runtime PULSE_STATE_PATH=$sound/state \
    pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --log-target=stderr \
    "--load=module-native-protocol-unix socket=$sound/native auth-anonymous=1" \
    "--load=module-null-sink sink_name=demo_speaker" \
    "--load=module-sine-source source_name=demo_microphone frequency=440" 2>"$sound/log" {lock}>&- &
  pulse=$!
  export PULSE_SERVER=unix:$sound/native
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  echo "run.sh: no sound server here, so the demo has its own; its microphone is a steady tone"
fi

for _ in $(seq 900); do
  [[ -s $state ]] && break
  kill -0 "$testbed" 2>/dev/null || fail "the test bed did not start"
  sleep 0.1
done
[[ -s $state ]] || fail "the test bed did not start within 90 s"

# A new CA is made at every start: replace the one trusted last time.
nssdb=$demo/home/.pki/nssdb
{
  mkdir -p "$nssdb"
  [[ -f $nssdb/cert9.db ]] || certutil -N -d "sql:$nssdb" --empty-password
  certutil -D -d "sql:$nssdb" -n vestralun-test-bed-ca 2>/dev/null || true
  certutil -A -d "sql:$nssdb" -n vestralun-test-bed-ca -t C,, -i "$(field ca)"
} >>"$log" 2>&1 || fail "the test bed's certificate could not be trusted"

node -e '
  const state = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const { login, password, name, number } = state.signIn;
  console.log(`Sign in as "${login}" with the password "${password}" (${name}, number ${number}); later starts register by themselves.`);
  console.log("The test colleagues:");
  for (const line of state.colleagues ?? []) console.log(`  ${line}`);
' "$state"
program_environment
echo "run.sh: the program starts; quit it from its tray menu (\"Hætta\") to stop everything (log: $log)"
status=0
"$program" >>"$log" 2>&1 {lock}>&- || status=$?
exit "$status"
