#!/usr/bin/env bash
# Runs every fuzz target built in a build folder for a bounded time.
#   tools/fuzz.sh <build-folder> <seconds-per-target>
#
# Each korvantix_fuzz_<Name> first replays the inputs that once crashed it
# (tests/fuzz/regressions/<Name>/), then fuzzes a copy of its seed corpus
# (tests/fuzz/corpus/<Name>/), so the committed corpus never changes. A crash,
# leak, time-out or memory blow-up fails the script; the input that caused it
# is kept in <build-folder>/fuzz-artifacts/<Name>/.
# KORVANTIX_FUZZ_MAX_LEN bounds the input size (default 4096 bytes, more for
# a target that max_lens names); every
# target has a memory limit (2 GiB unless memory_limits names a tighter one).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:?usage: tools/fuzz.sh <build-folder> <seconds-per-target>}"
seconds="${2:?usage: tools/fuzz.sh <build-folder> <seconds-per-target>}"
max_len="${KORVANTIX_FUZZ_MAX_LEN:-4096}"

shopt -s nullglob
targets=("$build"/tests/fuzz/korvantix_fuzz_*)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "no fuzz targets in $build/tests/fuzz (configure with -DKORVANTIX_FUZZ=ON and clang)" >&2
    exit 1
fi

# Tighter limits for targets whose inputs never need much memory: a count
# taken on trust from a file shows at once as an allocation past the limit,
# not as a slow climb towards the common one.
declare -A memory_limits=(
    [AudioReaders]="-rss_limit_mb=1024 -malloc_limit_mb=128"
)

# Longer inputs where a seed needs them: two Vorbis header sets (a chained
# Ogg file) take more than 4096 bytes.
declare -A max_lens=(
    [AudioReaders]=16384
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=()

for target in "${targets[@]}"; do
    [ -x "$target" ] || continue
    name="${target##*/korvantix_fuzz_}"
    artifacts="$build/fuzz-artifacts/$name"
    mkdir -p "$artifacts" "$work/$name"
    read -r -a limits <<<"${memory_limits[$name]:--rss_limit_mb=2048}"
    options=("${limits[@]}" -timeout=20 -max_len="${max_lens[$name]:-$max_len}" -artifact_prefix="$artifacts/")

    regressions=(tests/fuzz/regressions/"$name"/*)
    if [ "${#regressions[@]}" -gt 0 ]; then
        echo "== $name: replaying ${#regressions[@]} regression input(s)"
        if ! "$target" "${options[@]}" "${regressions[@]}" >"$work/$name.replay.log" 2>&1; then
            tail -n 60 "$work/$name.replay.log"
            failed+=("$name (regression)")
            continue
        fi
    fi

    seeds=(tests/fuzz/corpus/"$name"/*)
    if [ "${#seeds[@]}" -gt 0 ]; then
        cp "${seeds[@]}" "$work/$name/"
    fi

    echo "== $name: fuzzing for $seconds s"
    if "$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work/$name" \
            >"$work/$name.log" 2>&1; then
        grep -E '^Done [0-9]+ runs|stat::number_of_executed_units' "$work/$name.log" || true
    else
        tail -n 60 "$work/$name.log"
        failed+=("$name")
    fi
done

if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
    exit 1
fi
echo "fuzzing passed: ${#targets[@]} target(s), $seconds s each"
