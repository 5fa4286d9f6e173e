#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang and runs each one for long, from the
# seed corpus in tests/fuzz/corpus/<name> (the harness fuzz_<name>).
# Usage: tools/fuzz.sh [SECONDS_PER_HARNESS [HARNESS...]]   (default: 3600 s, every harness)
# Findings land in <build>/findings; the grown corpus in <build>/corpus.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZELKOR_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-3600}
shift || true

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZELKOR_FUZZ=ON -DZELKOR_TESTS=OFF -DZELKOR_BENCH=OFF > /dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

harnesses=("$@")
if (( ${#harnesses[@]} == 0 )); then
  for harness in "$build"/fuzz/fuzz_*; do
    harnesses+=("$(basename "$harness")")
  done
fi
mkdir -p "$build/findings"
for name in "${harnesses[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds} s"
  # The server's harnesses log what their clients provoke; stdout goes, findings go to stderr.
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3000 -print_final_stats=1 \
    -close_fd_mask=1 -artifact_prefix="$build/findings/$name-" "$corpus" "$root/tests/fuzz/corpus/${name#fuzz_}"
done
