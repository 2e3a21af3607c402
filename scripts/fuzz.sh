#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/) and runs them, one process on one core.
#   scripts/fuzz.sh [target] [libFuzzer options]   one target (default: projectFiles_fuzz
#                                                  -max_total_time=60)
#   scripts/fuzz.sh all [SECONDS] [libFuzzer options]
#                                                  every target in turn, SECONDS each (default
#                                                  60), then one summary line per target
# Each run reads two corpus folders: build-fuzz/corpus-<target> first (new inputs go there),
# then fuzz/corpus/<target> (the seeds kept in the repository, only read); fuzz/<target>.dict
# is passed as the dictionary when it exists. Crashes, leaks, timeouts and out-of-memory inputs
# land in the current folder for a single target, in build-fuzz/findings/ for "all" (with the
# log of each run in build-fuzz/logs/<target>.log). A finding worth keeping goes to fuzz/crashes/.
# Some targets take switches from the environment (described at the top of their sources).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
command -v clang++ >/dev/null || apt-get install -y -q clang libclang-rt-dev
CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELPICS_BUILD_TESTS=OFF
cmake --build build-fuzz -j2

# The libFuzzer arguments of one target: corpus folders, then the dictionary.
fuzz_args() {
  local target=$1
  mkdir -p build-fuzz/corpus-"$target"
  args=(build-fuzz/corpus-"$target")
  [ -d fuzz/corpus/"$target" ] && args+=(fuzz/corpus/"$target")
  [ -f fuzz/"$target".dict ] && args+=(-dict=fuzz/"$target".dict)
  return 0
}

# One summary line from a run's log: seconds taken, executions, speed, coverage, corpus and
# what it found.
summarize() {
  local target=$1 seconds=$2 log=$3 rc=$4 before=$5
  local last runs speed cov ft corp found
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -E -n 's/^#([0-9]+).*/\1/p' <<<"$last")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(sed -E -n 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -E -n 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -E -n 's/.* corp: ([0-9]+\/[0-9]+[a-zA-Z]*).*/\1/p' <<<"$last")
  found=$(comm -13 <(printf '%s\n' "$before") <(find build-fuzz/findings -maxdepth 1 -name "$target-*" -printf '%f\n' | sort) | tr '\n' ' ')
  if [ -z "$found" ] && [ "$rc" -ne 0 ]; then found="exit status $rc (see $log)"; fi
  printf '%-22s %6ss  runs %-10s exec/s %-6s cov %-5s ft %-6s corpus %-10s %s\n' "$target" "$seconds" \
    "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${found:-no findings}"
}

if [ "${1:-}" = "all" ]; then
  seconds=${2:-60}
  shift $(( $# >= 2 ? 2 : 1 ))
  mkdir -p build-fuzz/logs build-fuzz/findings
  summary=()
  for src in fuzz/*_fuzz.cpp; do
    target=$(basename "$src" .cpp)
    fuzz_args "$target"
    before=$(find build-fuzz/findings -maxdepth 1 -name "$target-*" -printf '%f\n' | sort || true)
    log=build-fuzz/logs/"$target".log
    echo "== $target: $seconds s, log in $log"
    rc=0
    start=$SECONDS
    build-fuzz/"$target" "${args[@]}" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/findings/"$target"- "$@" >"$log" 2>&1 || rc=$?
    summary+=("$(summarize "$target" $((SECONDS - start)) "$log" "$rc" "$before")")
  done
  printf '%s\n' "${summary[@]}"
  exit 0
fi

target=${1:-projectFiles_fuzz}
shift || true
fuzz_args "$target"
opts=("$@")
[ ${#opts[@]} -eq 0 ] && opts=(-max_total_time=60)
exec build-fuzz/"$target" "${args[@]}" "${opts[@]}"
