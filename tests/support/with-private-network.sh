#!/usr/bin/env bash
# Runs a test program in network, mount and PID namespaces of its own. Inside, the only interface is a
# loopback with multicast enabled, /run and /tmp are empty private directories (so neither the host's
# D-Bus system bus nor its Avahi daemon can be reached or disturbed), and every process the test leaves
# behind ends with it. Root makes the namespaces directly; other users through a user namespace.
#
# Where no namespace can be made, the program runs as it is with ZOVOVAZI_PRIVATE_NETWORK_UNAVAILABLE set
# to the reason; its tests that need the private network then skip, or fail where they must run.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  shift
  ip link set lo up multicast on
  mount -t tmpfs -o mode=0755 tmpfs /run
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  if [ -n "${ZOVOVAZI_USER_NAMESPACE:-}" ]; then
    # A user namespace maps root alone, so daemons could not hand their files to their own accounts:
    # inside, every account is root.
    sed -E 's/^([^:]*:[^:]*):[0-9]+:[0-9]+:/\1:0:0:/' /etc/passwd >/tmp/.passwd
    sed -E 's/^([^:]*:[^:]*):[0-9]+:/\1:0:/' /etc/group >/tmp/.group
    mount --bind /tmp/.passwd /etc/passwd
    mount --bind /tmp/.group /etc/group
    unset ZOVOVAZI_USER_NAMESPACE
  fi
  export ZOVOVAZI_PRIVATE_NETWORK=1 PATH="$PATH:/usr/sbin:/sbin"
  # Not exec: this shell stays the first process of the PID namespace, whose end kills all the others.
  status=0
  "$@" || status=$?
  exit "$status"
fi

options=(--net --mount --pid --fork --kill-child --mount-proc)
if [ "$(id -u)" -ne 0 ]; then
  options=(--user --map-root-user "${options[@]}")
  export ZOVOVAZI_USER_NAMESPACE=1
fi
if reason=$(unshare "${options[@]}" true 2>&1); then
  exec unshare "${options[@]}" "$0" --inside "$@"
fi
unset ZOVOVAZI_USER_NAMESPACE
ZOVOVAZI_PRIVATE_NETWORK_UNAVAILABLE="cannot create private namespaces (${reason:-unshare failed})" exec "$@"
