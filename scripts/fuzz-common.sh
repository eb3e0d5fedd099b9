# Shared by the scripts/fuzz-* scripts (sourced, not run): the clang++ flags of a libFuzzer target
# under AddressSanitizer + UndefinedBehaviorSanitizer, and one bounded run of a built target.

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzzing needs clang++ (scripts/packages.txt lists clang and libclang-rt-14-dev)" >&2
  exit 1
fi

fuzz_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fuzz_flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -fno-omit-frame-pointer -I"$fuzz_root/src")

# fuzz_run NAME BINARY CORPUS SECONDS ARTIFACTS: runs BINARY on CORPUS (which libFuzzer grows) for
# SECONDS. libFuzzer reports every new input; that goes to a log beside BINARY, and only the
# outcome is shown. Fails with the log's end and the crashing input's place.
fuzz_run() {
  local name="$1" binary="$2" corpus="$3" seconds="$4" artifacts="$5"
  local log="$binary.log"
  mkdir -p "$artifacts" "$corpus"
  if "$binary" -max_total_time="$seconds" -artifact_prefix="$artifacts/$name-" \
       -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$log" || echo 'finished') (log: $log)"
  else
    tail -n 60 "$log"
    echo "$name: FAILED (log: $log, crashing input in $artifacts/)"
    return 1
  fi
}
