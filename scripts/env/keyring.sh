# Sourced by scripts/test. A private D-Bus session bus with an unlocked
# gnome-keyring Secret Service, for the token-store tests. Its keyring files
# live in a throw-away HOME under $ORVANE_TEST_RUNTIME; no DISPLAY reaches the
# daemons, so nothing ever opens a password prompt. Tests that need it skip
# when DBUS_SESSION_BUS_ADDRESS is unset.

orvane_keyring_setup() {
  if ! command -v dbus-daemon >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    echo "keyring.sh: dbus-daemon or gnome-keyring-daemon missing; keyring tests will skip" >&2
    return 0
  fi
  local dir="$ORVANE_TEST_RUNTIME/keyring"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir" "$dir/run"
  local out addr bus_pid keyring_pid
  out=$(env -u DISPLAY dbus-daemon --session --fork --print-address=1 --print-pid=1 \
        --address="unix:path=$dir/bus") || { echo "keyring.sh: dbus-daemon failed" >&2; return 0; }
  addr=$(printf '%s\n' "$out" | sed -n 1p)
  bus_pid=$(printf '%s\n' "$out" | sed -n 2p)
  orvane_pids+=("$bus_pid")

  local password=${ORVANE_TEST_KEYRING_PASSWORD:-orvane-test-keyring}
  printf '%s' "$password" | env -u DISPLAY HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" \
    DBUS_SESSION_BUS_ADDRESS="$addr" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/daemon.log" 2>&1 &
  keyring_pid=$!
  orvane_pids+=("$keyring_pid")

  # Ready once the daemon owns the Secret Service name on our bus.
  local i
  for i in $(seq 100); do
    if dbus-send --bus="$addr" --print-reply --dest=org.freedesktop.DBus / \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      export DBUS_SESSION_BUS_ADDRESS="$addr"
      # Tests touch the keyring only on this private bus, never a real one.
      export ORVANE_TEST_KEYRING_BUS="$addr"
      return 0
    fi
    sleep 0.05
  done
  echo "keyring.sh: the Secret Service did not come up; keyring tests will skip" >&2
}
orvane_keyring_setup
unset -f orvane_keyring_setup
