#!/usr/bin/env bash
# Runs a test program in network, mount and PID namespaces of its own. Inside, the only interface is a
# loopback with multicast enabled, /run is an empty private directory (so neither the host's D-Bus system
# bus nor its Avahi daemon can be reached or disturbed) that also holds the test's temporary files, and
# every process the test leaves behind ends with it. /tmp stays as it is: the build tree may live
# there. Root makes the namespaces directly; other users through a user namespace.
#
# Where no namespace can be made, the program runs as it is with ZOVOVAZI_PRIVATE_NETWORK_UNAVAILABLE set
# to the reason; its tests that need the private network then skip, or fail where they must run.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  shift
  ip link set lo up multicast on
  mount -t tmpfs -o mode=0755 tmpfs /run
  mkdir -m 1777 /run/tmp
  export TMPDIR=/run/tmp
  if [ -n "${ZOVOVAZI_USER_NAMESPACE:-}" ]; then
    # A user namespace maps root alone, so daemons could not hand their files to their own accounts:
    # inside, every account is root.
    sed -E 's/^([^:]*:[^:]*):[0-9]+:[0-9]+:/\1:0:0:/' /etc/passwd >/run/tmp/.passwd
    sed -E 's/^([^:]*:[^:]*):[0-9]+:/\1:0:/' /etc/group >/run/tmp/.group
    mount --bind /run/tmp/.passwd /etc/passwd
    mount --bind /run/tmp/.group /etc/group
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
