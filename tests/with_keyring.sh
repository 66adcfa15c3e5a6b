#!/bin/bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring whose files live in
# a temporary folder, so the user's own keyring and session bus are never touched.
#
# The keyring runs in the foreground, a child of the session's shell, and is ended by its pid and
# waited for before its folder goes: left to daemonize itself it outlives the bus, re-parented to init,
# and may still be writing its files while they are being removed.
set -euo pipefail
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/zunta-keyring-XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/run"
mkdir -p -m 700 "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

in_session='
  gnome-keyring-daemon --foreground --unlock --components=secrets <<< "zunta-teste" > /dev/null &
  keyring=$!
  trap "kill $keyring 2> /dev/null; wait $keyring" EXIT
  # ready once it owns the Secret Service name (asked before that, the bus would start another one)
  ready() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null | grep -q "boolean true"
  }
  for _ in $(seq 200); do
    ready || ! kill -0 $keyring 2> /dev/null && break
    sleep 0.05
  done
  ready || { echo "gnome-keyring-daemon did not start" >&2; exit 1; }
  ZUNTA_TEST_KEYRING=1 "$@"'

# The bus's own complaints about this sandbox are filtered out of stderr; the filter is waited for so
# that it has written everything before the script ends.
exec 3>&2 2> >(grep -v -e "^dbus-daemon\[" -e "^discover_other_daemon" >&3)
filter=$!
status=0
dbus-run-session -- bash -c "$in_session" keyring "$@" 3>&- || status=$?
exec 2>&3 3>&-
wait $filter || true
exit $status
