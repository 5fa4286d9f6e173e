#!/usr/bin/env bash
# The load run side by side: the server and the bare baseline relay each take the same load
# (zelkor-bot load: BOTS bots through the real join, about NEIGHBOURS neighbours each, sync
# every INTERVAL ms) in turn, ROUNDS times; the medians and the server's figures as ratios of
# the baseline's are printed at the end. Then the server's memory per idle joined client and
# per element. Release builds only:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELKOR_TESTS=OFF
#   cmake --build build -j2 --target zelkor-server zelkor-bot bench_baseline_relay
#   bench/load.sh [build-folder]
# Environment: SERVER (a zelkor-server to use instead of the build's), BOTS (254), NEIGHBOURS
# (8), INTERVAL (30), SECONDS_PER_RUN (20), ROUNDS (3), PORT (24700), ELEMENTS (10000), PROFILE (a file:
# record a perf profile of the server's first round there), SERVER_XML (more settings for the
# server, e.g. <multithreaded>true</multithreaded>). The server runs with <metrics> on, so its
# frame times over the window come from its /metrics page.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
build=$(cd "${1:-$bench_root/../build}" && pwd)
server=${SERVER:-$build/bin/zelkor-server}
bot=$build/bin/zelkor-bot
baseline=$build/bench/bench_baseline_relay
bots=${BOTS:-254}
neighbours=${NEIGHBOURS:-8}
interval=${INTERVAL:-30}
seconds=${SECONDS_PER_RUN:-20}
rounds=${ROUNDS:-3}
port=${PORT:-24700}
elements=${ELEMENTS:-10000}
work=$(mktemp -d)
trap 'bench_stop; rm -rf "$work"' EXIT

load() {
  "$bot" load "127.0.0.1:$port" --bots "$bots" --interval "$interval" --neighbours "$neighbours" \
    --seconds "$seconds" --server-pid "$bench_pid" --json "$@"
}
compared="server_cpu_share latency_ms_p50 latency_ms_p99 delivery sync_pass_ms_p50 delivery_per_pass entries_per_second tool_cpu_share"
server_only="frames_per_second frame_ms_p50_bound frame_ms_p99_bound"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A figures
for round in $(seq "$rounds"); do
  bench_folder "$work/server" "$server" "$port" "<metrics>true</metrics>${SERVER_XML:-}"
  bench_start "$work/server" -maxplayers "$bots"
  if [[ -n "${PROFILE:-}" && $round == 1 ]]; then
    perf record -F 499 -g -o "$PROFILE" -p "$bench_pid" -- sleep $((seconds + 10)) > /dev/null 2>&1 &
    perf_pid=$!
  fi
  server_json=$(load --http-port $((port + 1)))
  [[ -n "${perf_pid:-}" ]] && { wait "$perf_pid" || true; perf_pid=; }
  bench_stop
  rm -rf "$work/server"
  bench_start_baseline "$baseline" "$port" "$bots"
  baseline_json=$(load)
  bench_stop
  echo "round $round server:   $server_json"
  echo "round $round baseline: $baseline_json"
  for name in $compared; do
    figures[server_$name]+=" $(bench_figure "$server_json" $name)"
    figures[baseline_$name]+=" $(bench_figure "$baseline_json" $name)"
  done
  for name in $server_only; do
    figures[server_$name]+=" $(bench_figure "$server_json" $name)"
  done
done

echo "medians of $rounds rounds, $bots bots, $neighbours neighbours, sync every $interval ms, $seconds s each:"
for name in $compared; do
  server_median=$(bench_median ${figures[server_$name]})
  baseline_median=$(bench_median ${figures[baseline_$name]})
  echo "  $name: server $server_median baseline $baseline_median ratio $(bench_ratio "$server_median" "$baseline_median")"
done
for name in $server_only; do
  echo "  $name: server $(bench_median ${figures[server_$name]})"
done

# Memory: the server's resident size before and after the bots join and stand idle, and
# before and after the loadgrid resource creates ELEMENTS objects far from everyone.
bench_folder "$work/server" "$server" "$port"
bench_start "$work/server" -maxplayers "$bots"
idle_json=$("$bot" load "127.0.0.1:$port" --bots "$bots" --interval 0 --seconds 2 --server-pid "$bench_pid" --json)
before=$(bench_figure "$idle_json" server_rss_before_kib)
after=$(bench_figure "$idle_json" server_rss_end_kib)
echo "memory per idle joined client (its player included): $(python3 -c "print('%.1f' % (($after - $before) / $bots))") KiB"
bench_stop
rm -rf "$work/server"
bench_folder "$work/server" "$server" "$port"
bench_start "$work/server"
before=$(grep VmRSS "/proc/$bench_pid/status" | awk '{print $2}')
"$bot" join "127.0.0.1:$port" --name elements --time 1 --command "loadelements $elements" > /dev/null
created=
for _ in $(seq 600); do
  grep -q "loadelements: $elements objects" "$work/server/server.log" && { created=1; break; }
  sleep 0.1
done
[[ -n $created ]] || { echo "the loadgrid resource did not create the objects; the server's log:" >&2; cat "$work/server/server.log" >&2; exit 1; }
after=$(grep VmRSS "/proc/$bench_pid/status" | awk '{print $2}')
echo "memory per element: $(python3 -c "print('%.3f' % (($after - $before) / $elements))") KiB ($elements objects)"
