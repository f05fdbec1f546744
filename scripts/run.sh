#!/usr/bin/env bash
# Runs the program against the loopback test PBX (testbed/) with test colleagues
# who answer calls, ring now and then and wait in a queue. Quit the program
# (tray menu, "Hætta") to stop everything. Everything listens on 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

program=$PWD/build/shell/vestralun-softphone
if [[ ! -x $program ]]; then
  echo "run.sh: $program was not built" >&2
  exit 1
fi

# The demo gets a home of its own: its web-view profile and the certificate
# store that trusts the test bed's CA, so the user's real ones stay untouched.
demo=$PWD/build/demo
state=$demo/testbed.json
mkdir -p "$demo/home"
rm -f "$state"

node testbed/start.mjs --colleagues --state-file "$state" &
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
    "--load=module-sine-source source_name=demo_microphone frequency=440" 2>"$sound/log" &
  pulse=$!
  export PULSE_SERVER=unix:$sound/native
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

for _ in $(seq 900); do
  [[ -s $state ]] && break
  if ! kill -0 "$testbed" 2>/dev/null; then
    echo "run.sh: the test bed did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ ! -s $state ]]; then
  echo "run.sh: the test bed did not start within 90 s" >&2
  exit 1
fi
field() { node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]])' "$state" "$1"; }
ca=$(field ca)
pbx_name=$(field pbxHost)
pbx_name=${pbx_name%:*}

# A new CA is made at every start: replace the one trusted last time.
nssdb=$demo/home/.pki/nssdb
mkdir -p "$nssdb"
[[ -f $nssdb/cert9.db ]] || certutil -N -d "sql:$nssdb" --empty-password
certutil -D -d "sql:$nssdb" -n vestralun-test-bed-ca 2>/dev/null || true
certutil -A -d "sql:$nssdb" -n vestralun-test-bed-ca -t C,, -i "$ca"

# Keep access to the user's display and sound server while HOME points elsewhere.
export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
if [[ -z ${PULSE_COOKIE:-} && -f $HOME/.config/pulse/cookie ]]; then
  export PULSE_COOKIE=$HOME/.config/pulse/cookie
fi
export HOME=$demo/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
# The PBX host name resolves to loopback for the web view only; loopback ICE
# candidates let calls connect on a machine without another network.
export QTWEBENGINE_CHROMIUM_FLAGS="--host-resolver-rules=\"MAP $pbx_name 127.0.0.1\" --allow-loopback-in-peer-connection"
# The engine's sandbox cannot start as root (a CI or container set-up); a desktop user keeps it.
if [[ $(id -u) == 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

echo "run.sh: starting $program (quit it from its tray menu to stop the test bed)"
status=0
"$program" || status=$?
exit "$status"
