#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each one for a bounded time, starting from the seed corpus in fuzz/corpus. Exits non-zero when
# any target crashes or finds a mismatch; the failing input is left in build/fuzz/artifacts.
#
#   scripts/fuzz.sh          20 seconds per target, as in scripts/test.sh
#   scripts/fuzz.sh 600      a longer search, ten minutes per target
#
# The seeds are copied to build/fuzz/corpus first, so the runs grow that copy and never the
# corpus in the repository; a later run starts from what earlier ones found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
targets=(strtoint composeframe receiveview)

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
    corpus=build/fuzz/corpus/$target
    artifacts=build/fuzz/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    cp fuzz/corpus/"$target"/* "$corpus"/
    echo "-- fuzz_$target for ${seconds}s"
    if ! build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$artifacts"/ "$corpus" \
        >"build/fuzz/fuzz_$target.log" 2>&1; then
        failed+=("$target")
        tail -n 40 "build/fuzz/fuzz_$target.log"
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "build/fuzz/fuzz_$target.log" || true
done

if ((${#failed[@]})); then
    echo "fuzz: failures in ${failed[*]}; inputs in build/fuzz/artifacts" >&2
    exit 1
fi
