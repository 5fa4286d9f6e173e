#!/usr/bin/env bash
# Sets everything up, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (the benchmarks too, so that they cannot rot; they are not run) and runs every test through
# CTest. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZELKOR_TEST_BUILD:-$root/build-test}

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_SANITIZE=ON -DZELKOR_BENCH=ON
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j "$(nproc)")

# A short run of every fuzz harness, built with clang in a folder of its own.
ZELKOR_FUZZ_BUILD=${ZELKOR_FUZZ_BUILD:-$root/build-fuzz} bash "$root/tools/fuzz.sh" "${ZELKOR_FUZZ_SECONDS:-10}"
