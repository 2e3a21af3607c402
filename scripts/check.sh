#!/usr/bin/env bash
# The house checks, run first by the test command (scripts/test.sh): the folders' layers,
# the C++ layout (clang-format), clang-tidy's bugprone and performance checks (.clang-tidy),
# and shellcheck over the scripts. Fails when any of them finds something.
#   scripts/check.sh               clang-tidy on the C++ files changed since the branch left
#                                  main (or the last commit's, on main itself)
#   scripts/check.sh --all         clang-tidy on every C++ file of the build
#   scripts/check.sh FILE...       clang-tidy on those files
#   KELPICS_CHECK_FORMAT=0 ...     leaves out the layout check (for a tree not yet formatted
#                                  with scripts/format.sh)
#   KELPICS_CHECK_TIDY=0 ...       leaves out clang-tidy
#   KELPICS_CHECK_JOBS=N           clang-tidy's parallel runs (2 unless given)
#   KELPICS_TEST_BUILD_DIR=DIR     the build whose compile_commands.json clang-tidy reads
#                                  (build-asan unless given; configured when it is missing)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${KELPICS_TEST_BUILD_DIR:-build-asan}
JOBS=${KELPICS_CHECK_JOBS:-2}
failed=()
step() { printf '== %s\n' "$*"; }

step "layers"
scripts/check-layers.sh || failed+=(layers)

if [ "${KELPICS_CHECK_FORMAT:-1}" != "0" ]; then
  step "layout (clang-format)"
  scripts/format.sh --check || failed+=(clang-format)
else
  step "layout (clang-format): left out (KELPICS_CHECK_FORMAT=0)"
fi

step "shellcheck"
scripts=()
while IFS= read -r -d '' f; do scripts+=("$f"); done < <(git ls-files -z -- '*.sh')
shellcheck "${scripts[@]}" || failed+=(shellcheck)
shellcheck --shell=bash packaging/kelpics.bash-completion || failed+=(shellcheck)

if [ "${KELPICS_CHECK_TIDY:-1}" != "0" ]; then
  files=()
  if [ "${1:-}" = "--all" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.cpp')
  elif [ $# -gt 0 ]; then
    files=("$@")
  else
    base=""
    if git rev-parse -q --verify main >/dev/null && [ "$(git rev-parse HEAD)" != "$(git rev-parse main)" ]; then
      base=$(git merge-base HEAD main)
    elif git rev-parse -q --verify HEAD~1 >/dev/null; then
      base=HEAD~1
    fi
    if [ -n "$base" ]; then
      # The files changed since then, and those beside a changed header.
      while IFS= read -r f; do
        case "$f" in
          *.cpp) [ -f "$f" ] && files+=("$f") ;;
          *.h) [ -f "${f%.h}.cpp" ] && files+=("${f%.h}.cpp") ;;
        esac
      done < <(git diff --name-only "$base" -- '*.cpp' '*.h' | sort -u)
    fi
  fi
  if [ ${#files[@]} -gt 0 ]; then
    step "clang-tidy (${#files[@]} files, $JOBS at a time)"
    if [ ! -f "$BUILD/compile_commands.json" ]; then
      cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DKELPICS_SANITIZE=ON -DKELPICS_BUILD_TESTS=ON \
        -DKELPICS_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    fi
    # The window's files include what moc makes of them.
    autogen=()
    for t in kelpics_gui_autogen kelpics_gui_tests_autogen; do
      if cmake --build "$BUILD" --target help 2>/dev/null | grep -q "^\.\.\. $t\$"; then autogen+=("$t"); fi
    done
    if [ ${#autogen[@]} -gt 0 ]; then cmake --build "$BUILD" -j "$JOBS" --target "${autogen[@]}" >/dev/null; fi
    # Only files the build compiles (a file of a target that is switched off is skipped).
    known=()
    for f in "${files[@]}"; do
      if grep -qF "\"file\": \"$PWD/$f\"" "$BUILD/compile_commands.json"; then known+=("$PWD/$f"); fi
    done
    if [ ${#known[@]} -gt 0 ]; then
      run-clang-tidy -p "$BUILD" -j "$JOBS" -quiet "${known[@]}" >"$BUILD/clang-tidy.log" 2>&1 ||
        { sed 's/\x1b\[[0-9;]*m//g' "$BUILD/clang-tidy.log" | grep -E ': (warning|error):' | sort -u; failed+=(clang-tidy); }
    fi
  else
    step "clang-tidy: no changed C++ file"
  fi
else
  step "clang-tidy: left out (KELPICS_CHECK_TIDY=0)"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "check.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "check.sh: all checks passed"
