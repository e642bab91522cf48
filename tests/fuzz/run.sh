#!/usr/bin/env bash
# Runs one fuzz target: with libFuzzer for TLAC_FUZZ_SECONDS where clang++ can build it, otherwise
# by replaying its corpus through the plain driver. The default of a few seconds keeps the
# everyday test run short; CI gives each target a long run.
# Usage: run.sh TARGET REPLAY_BINARY CORPUS SOURCE_ROOT WORK_DIR
set -euo pipefail
target=$1 replay=$2 corpus=$3 root=$4 work=$5
seconds=${TLAC_FUZZ_SECONDS:-3}

has_libfuzzer() {
    command -v clang++ >/dev/null || return 1
    local probe=$work/fuzz-probe
    mkdir -p "$probe"
    printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
        'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
        >"$probe/probe.cpp"
    clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null
}

if ! has_libfuzzer; then
    echo "libFuzzer is not available here: replaying the corpus"
    exec "$replay" "$corpus"
fi

build=$work/fuzz-build
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTLAC_FUZZ=ON -DTLAC_TESTS=OFF >/dev/null
cmake --build "$build" --target "${target}_fuzz" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
# New inputs go to a scratch corpus; the seeds in the source tree are only read.
scratch=$work/fuzz-corpus-$target
mkdir -p "$scratch"
"$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -print_final_stats=1 "$scratch" "$corpus"
