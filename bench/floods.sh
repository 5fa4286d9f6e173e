#!/usr/bin/env bash
# Each flood of zelkor-bot against two servers in one run, one after the other, so that a
# server with the hardening mends can be set beside one without them:
#   bench/floods.sh BEFORE-SERVER AFTER-SERVER [build-folder]
# (zelkor-bot is taken from the build folder, build/ by default). For each flood and server it
# prints the witness's echo round trip through the main loop (quiet, then p50/p99/max during
# the flood), the server's CPU share and its resident memory at the start, peak and end.
# Environment: SECONDS_PER_RUN (15), PORT (24800), KINDS (all five).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/servers.sh"
before=$(realpath "$1")
after=$(realpath "$2")
build=$(cd "${3:-$bench_root/../build}" && pwd)
bot=$build/bin/zelkor-bot
seconds=${SECONDS_PER_RUN:-15}
port=${PORT:-24800}
kinds=${KINDS:-handshakes passwords queries oversized slowhttp}
password=floodsecret
work=$(mktemp -d)
trap 'bench_stop; rm -rf "$work"' EXIT

# How many connections each flood keeps going.
declare -A bots=([handshakes]=200 [passwords]=50 [queries]=1 [oversized]=2 [slowhttp]=64)

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for kind in $kinds; do
  for label in before after; do
    server=$before
    [[ $label == after ]] && server=$after
    extra="	<password>$password</password>"
    bench_folder "$work/server" "$server" "$port" "$extra"
    bench_start "$work/server" -maxplayers 254
    json=$("$bot" flood "127.0.0.1:$port" "$kind" --seconds "$seconds" --bots "${bots[$kind]}" \
      --password "$password" --http-port $((port + 1)) --server-pid "$bench_pid" --json)
    bench_stop
    rm -rf "$work/server"
    echo "$kind $label: $json"
  done
done
