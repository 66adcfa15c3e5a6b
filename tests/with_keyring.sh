#!/bin/bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring whose files live in
# a temporary folder, so the user's own keyring and session bus are never touched.
set -euo pipefail
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/zunta-keyring-XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/data" XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/run"
mkdir -p -m 700 "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- bash -c '
  gnome-keyring-daemon --unlock --components=secrets <<< "zunta-teste" > /dev/null
  ZUNTA_TEST_KEYRING=1 "$@"' keyring "$@" 2> >(grep -v -e "^dbus-daemon\[" -e "^discover_other_daemon" >&2)
