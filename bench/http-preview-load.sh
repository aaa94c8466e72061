#!/usr/bin/env bash
# Load on the slide preview: wrk against the receiver's HTTP server and, in the same run, against nginx
# serving the same JPEG (one worker, no keep-alive, no access log), one connection per request. Prints the
# requests per second and the 99th percentile latency of both and their ratio; exits non-zero when the
# receiver does less than half of nginx's requests per second or its 99th percentile is 10 ms or more.
#
# Usage: bench/http-preview-load.sh [build directory] (default build/release; build it first)
# Environment: DURATION (default 10s), CONNECTIONS (default 8), THREADS (default 2).
#
# Both servers and wrk run in a network namespace of their own, where the phone's address 192.0.2.1 is on
# the loopback interface: the receiver sees the requests come from another machine, as a phone's would.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  shift
  build=$1
  ip link set lo up
  ip addr add 192.0.2.1/32 dev lo

  work=$(mktemp -d)
  server_pid=""
  nginx_pid=""
  stop() {
    set +e
    for pid in $server_pid $nginx_pid; do
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
  }
  trap stop EXIT

  receiver_port=49877
  nginx_port=49878

  XDG_RUNTIME_DIR=$work "$build/bench/http_preview_server" "$receiver_port" "$work/slide.jpg" >"$work/server.out" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q listening "$work/server.out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q listening "$work/server.out" || { echo "the receiver did not start" >&2; exit 1; }

  mkdir -p "$work/nginx"
  cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
user $(id -un) $(id -gn);
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { image/jpeg jpg; }
  server {
    listen $nginx_port;
    root $work;
    location = /slide.jpg { add_header Cache-Control no-store; }
  }
}
CONF
  nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/nginx/nginx.pid" ] && break
    sleep 0.05
  done
  [ -s "$work/nginx/nginx.pid" ] || { echo "nginx did not start" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

  load() {
    wrk --latency -t "${THREADS:-2}" -c "${CONNECTIONS:-8}" -d "${DURATION:-10s}" \
      -H "Connection: close" -H "X-Zovovazi-Device-Id: bench-phone" "http://192.0.2.1:$1/slide.jpg"
  }
  # Requests per second, and the 99th percentile in milliseconds, of one wrk report.
  rate() { awk '/^Requests\/sec:/ { print $2 }' "$1"; }
  p99() {
    awk '$1 == "99%" {
      v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
      if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000
      print v }' "$1"
  }
  # A run in which not every request was answered with the image does not count.
  check() {
    if grep -qE "Non-2xx|Socket errors" "$1"; then
      echo "$2: not every request got the image:" >&2
      grep -E "Non-2xx|Socket errors" "$1" >&2
      exit 1
    fi
  }

  size=$(stat -c %s "$work/slide.jpg")
  echo "slide: $size bytes of JPEG, 960 pixels wide"
  load "$receiver_port" >"$work/receiver.txt"
  check "$work/receiver.txt" receiver
  load "$nginx_port" >"$work/nginx.txt"
  check "$work/nginx.txt" nginx

  receiver_rate=$(rate "$work/receiver.txt")
  nginx_rate=$(rate "$work/nginx.txt")
  receiver_p99=$(p99 "$work/receiver.txt")
  nginx_p99=$(p99 "$work/nginx.txt")
  awk -v r="$receiver_rate" -v n="$nginx_rate" -v rp="$receiver_p99" -v np="$nginx_p99" 'BEGIN {
    printf "receiver: %10.1f requests/s, p99 %7.3f ms\n", r, rp
    printf "nginx:    %10.1f requests/s, p99 %7.3f ms\n", n, np
    ratio = r / n
    printf "ratio receiver/nginx: %.3f (goal: at least 0.5; receiver p99 under 10 ms)\n", ratio
    if (ratio < 0.5 || rp >= 10) { print "goal missed"; exit 1 }
    print "goal met"
  }'
  exit $?
fi

build=$(realpath "${1:-build/release}")
[ -x "$build/bench/http_preview_server" ] || { echo "build $build/bench/http_preview_server first" >&2; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "wrk and nginx are needed: scripts/install-deps.sh" >&2; exit 1; }
export PATH="$PATH:/usr/sbin:/sbin"
options=(--net)
if [ "$(id -u)" -ne 0 ]; then
  options=(--user --map-root-user --net)
fi
exec unshare "${options[@]}" "$0" --inside "$build"
