# Shared by the load and flood scripts: lays out a server folder (the server binary, the
# loadgrid resource, a server.xml on the given ports), starts a server or the bare baseline
# there, and stops it again. Sourced, not run.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bench_pid=

# bench_folder FOLDER SERVER PORT [EXTRA-XML]: a server folder with its own copy of SERVER.
bench_folder() {
  local folder=$1 server=$2 port=$3 extra=${4:-}
  mkdir -p "$folder/resources"
  cp "$server" "$folder/zelkor-server"
  cp -r "$bench_root/resources/loadgrid" "$folder/resources/"
  cat > "$folder/server.xml" <<XML
<server>
	<port>$port</port>
	<httpport>$((port + 1))</httpport>
	<rconport>$((port + 2))</rconport>
	<resources><resource src="loadgrid"/></resources>
$extra
</server>
XML
}

# bench_start FOLDER [ARGUMENTS...]: starts the server of the folder; sets bench_pid once it
# has started its resources (or fails after 60 s).
bench_start() {
  local folder=$1
  shift
  (cd "$folder" && exec ./zelkor-server "$@" < /dev/null > "$folder/server.log" 2>&1) &
  bench_pid=$!
  for _ in $(seq 600); do
    grep -q "Resources loaded" "$folder/server.log" 2> /dev/null && return 0
    kill -0 "$bench_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "the server in $folder did not start; its log:" >&2
  cat "$folder/server.log" >&2
  return 1
}

# bench_start_baseline BASELINE PORT PLAYERS: starts the bare relay; sets bench_pid.
bench_start_baseline() {
  local log
  log=$(mktemp)
  "$1" "$2" "$3" > "$log" 2>&1 &
  bench_pid=$!
  for _ in $(seq 100); do
    grep -q "listening" "$log" && { rm -f "$log"; return 0; }
    sleep 0.1
  done
  cat "$log" >&2
  rm -f "$log"
  return 1
}

# bench_stop: stops what bench_start started and waits for it.
bench_stop() {
  [[ -n "$bench_pid" ]] || return 0
  kill -INT "$bench_pid" 2> /dev/null || true
  wait "$bench_pid" 2> /dev/null || true
  bench_pid=
}

# bench_figure JSON NAME: one figure of a --json report ("inf" for null: past every bound).
bench_figure() {
  python3 -c 'import json, sys; v = json.loads(sys.argv[1])[sys.argv[2]]; print("inf" if v is None else v)' "$1" "$2"
}

# bench_median VALUES...: the median.
bench_median() {
  python3 -c 'import statistics, sys; print(statistics.median(float(v) for v in sys.argv[1:]))' "$@"
}

# bench_ratio A B: A / B with three decimals.
bench_ratio() {
  python3 -c 'import sys; a, b = map(float, sys.argv[1:]); print("%.3f" % (a / b) if b else "n/a")' "$1" "$2"
}
