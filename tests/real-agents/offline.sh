#!/bin/sh
# Runs a test program in a network namespace of its own whose only device is the loopback, so that
# nothing it starts (the agents included) can reach beyond this machine. Where no namespace can be
# made, the program runs as it is, and the sandbox's own settings are what keep the agents local.
if command -v unshare >/dev/null && command -v ip >/dev/null; then
  for how in "-n" "-rn"; do
    if unshare $how true 2>/dev/null; then
      exec unshare $how sh -c 'ip link set lo up && exec "$@"' offline "$@"
    fi
  done
fi
echo "aviso: sem namespace de rede; os agentes não ficam isolados da rede" >&2
exec "$@"
