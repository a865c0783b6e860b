#!/bin/sh
# Runs a test program in a network namespace of its own, with only a loopback interface. The
# program stands in for services on fixed addresses (the feed service's 127.0.0.1:9830, the
# launcher's default port); in its own namespace no other program on the machine, such as a second
# suite running at the same time or a real feed service, can hold those ports or answer on them.
# Creating the namespace needs root; anyone else runs the program as it is, sharing the machine's
# loopback.
# Usage: in_private_network.sh PROGRAM [ARGUMENT...]
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' in_private_network "$@"
fi
exec "$@"
