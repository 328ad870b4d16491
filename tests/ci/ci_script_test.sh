#!/usr/bin/env bash
# The CI script must fail, naming the step, whenever any step of the README's test command fails,
# and must run exactly the README's test command. Runs a scratch copy of .ci/run against stub
# steps, so nothing is installed or built here.
set -u
src=${1:?project source folder}
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

# 1. The README's test command, split at its "&&", stands in .ci/run as steps in the same order.
readme_cmd=$(grep -A2 -i 'run all tests headless' "$src/README.md" | grep -m1 -E '^\s{4}\S' | sed -E 's/^\s+//')
check "README names a test command" '[ -n "$readme_cmd" ]'
steps=$(grep -E '^step "(install|build|tests)" ' "$src/.ci/run" | sed -E 's/^step "[^"]*" //')
joined=$(printf '%s\n' "$steps" | paste -sd'\n' | awk 'NR>1{printf " && "} {printf "%s", $0}')
check ".ci/run runs the README's test command ('$readme_cmd' vs '$joined')" '[ "$readme_cmd" = "$joined" ]'

# 2. A scratch copy with stub steps: which step fails is chosen per case.
run_case() { # $1 failing step (install|build|ctest|none); prints exit code, fills $log and $err
  local failing=$1 dir
  dir=$(mktemp -d); trap 'rm -rf "$dir"' RETURN
  mkdir -p "$dir/.ci" "$dir/tools" "$dir/bench" "$dir/bin"
  cp "$src/.ci/run" "$dir/.ci/run"
  log="$dir/calls.log"
  stub() { # path name
    printf '#!/usr/bin/env bash\necho %s >> "%s"\n[ "%s" = "%s" ] && exit 3\nexit 0\n' "$2" "$log" "$2" "$failing" > "$1"
    chmod +x "$1"
  }
  stub "$dir/tools/install-deps.sh" install
  stub "$dir/tools/build.sh" build
  stub "$dir/bench/fuzz_recordings.sh" fuzz
  stub "$dir/bin/ctest" ctest
  stub "$dir/bin/cmake" cmake
  err=$(PATH="$dir/bin:$PATH" bash "$dir/.ci/run" 2>&1 >/dev/null); rc=$?
  calls=$(tr '\n' ' ' < "$log" 2>/dev/null)
}
run_case build
check "build failure fails CI" '[ $rc -ne 0 ]'
check "build failure is named" '[[ "$err" == *"step: build"* ]]'
check "nothing runs after the failed build (calls: $calls)" '[ "$calls" = "install build " ]'
run_case install
check "install failure fails CI before the build (calls: $calls)" '[ $rc -ne 0 ] && [ "$calls" = "install " ]'
run_case ctest
check "test failure fails CI" '[ $rc -ne 0 ] && [[ "$err" == *"step: tests"* ]]'
run_case cmake
check "sanitizer configure failure fails CI" '[ $rc -ne 0 ] && [[ "$err" == *"configure asan"* ]]'
run_case fuzz
check "fuzz failure fails CI" '[ $rc -ne 0 ] && [[ "$err" == *"fuzz replay"* ]]'
run_case none
check "all steps passing passes CI and runs every step (calls: $calls)" \
  '[ $rc -eq 0 ] && [ "$calls" = "install build ctest cmake cmake ctest fuzz cmake cmake ctest " ]'
exit $fail
