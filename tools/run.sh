#!/usr/bin/env bash
# Sets everything up, builds an optimised server and the protocol client (zelkor-bot), lays out
# a server folder with the example configuration and resources, and runs the server there in
# the foreground.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZELKOR_RUN_BUILD:-$root/build}
folder=$build/server

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELKOR_TESTS=OFF -DZELKOR_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target zelkor-server zelkor-bot greeter geometry

mkdir -p "$folder"
cp "$build/bin/zelkor-server" "$folder/"
[[ -f "$folder/server.xml" ]] || cp "$root/examples/server.xml" "$folder/server.xml"
if [[ -d "$root/examples/resources" ]]; then
  mkdir -p "$folder/resources"
  cp -r "$root/examples/resources/." "$folder/resources/"
fi
cd "$folder"
exec ./zelkor-server "$@"
