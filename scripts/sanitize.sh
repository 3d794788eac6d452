#!/usr/bin/env bash
# Builds Tavrin with a sanitizer and runs its Linux tests under Xvfb; any report
# fails the test that caused it.
#   sanitize.sh asan   every Linux test (the real program's included) with
#                      AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer,
#                      built in build-asan/
#   sanitize.sh tsan   the engine, watcher and application tests with
#                      ThreadSanitizer, built in build-tsan/
# Extra arguments go to ctest (asan: -R NAME, -j 1, …) or to the test binaries
# (tsan: --gtest_filter=…). Reports and leaks that come from the system's
# libraries are suppressed by scripts/sanitizers/*.supp, each entry saying why
# it is not ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-asan}
[ $# -gt 0 ] && shift
supp="$root/scripts/sanitizers"

case "$kind" in
  asan)
    build=${TAVRIN_ASAN_BUILD:-"$root/build-asan"}
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    targets=(all)
    ;;
  tsan)
    build=${TAVRIN_TSAN_BUILD:-"$root/build-tsan"}
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    # The tests whose code runs on more than one thread.
    targets=(tavrin_engine_tests tavrin_ui_tests)
    ;;
  *)
    echo "usage: $0 asan|tsan [arguments for the tests]" >&2
    exit 2
    ;;
esac

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Asserts stay on; the benchmarks measure time, they check nothing.
echo "== $kind build in $build"
nice -n 10 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}" -DCMAKE_C_FLAGS="$flags -UNDEBUG" -DCMAKE_CXX_FLAGS="$flags -UNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DTAVRIN_BUILD_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb

echo "== Linux tests under $kind (Xvfb $DISPLAY)"
started=$(date +%s)
status=0
if [ "$kind" = asan ]; then
  # Mesa's drivers are opened and closed again at run time; what they still
  # hold at exit then shows as leaks from an unknown module, which no
  # suppression can name. A preloaded dlclose that unloads nothing keeps them.
  cc -shared -fPIC -O2 -o "$build/keep_libraries_loaded.so" "$supp/keep_libraries_loaded.c"
  (
    export LD_PRELOAD="$build/keep_libraries_loaded.so"
    export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@"
  ) || status=1
else
  # Each binary whole, one after the other: the shared record, the run loop,
  # the actions, the watcher, the hotkeys on the X server, and the
  # Application's frames with the UI tests around them.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
  for binary in tests/engine/tavrin_engine_tests tests/ui/tavrin_ui_tests; do
    "$build/$binary" --gtest_brief=1 "$@" || status=1
  done
fi
echo "== $kind: $(( $(date +%s) - started )) s, $([ $status -eq 0 ] && echo 'no reports, every test passed' || echo 'FAILED')"
exit $status
