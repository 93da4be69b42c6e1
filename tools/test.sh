#!/usr/bin/env bash
# Builds the sanitizer flavour (ASan+UBSan, no recovery) and runs every test in
# it, then the render and window suites in the default flavour, the threaded
# suites in a ThreadSanitizer build, and the Windows flavour's suites under
# Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" --test

# Each step's time, printed at the end (also when a step fails, for the steps
# that ran): where a slow run spends its time shows in its log.
step_names=()
step_times=()
timed() {
  local name=$1 start=$SECONDS
  shift
  local rc=0
  "$@" || rc=$?
  step_names+=("$name")
  step_times+=("$((SECONDS - start))")
  return "$rc"
}
print_times() {
  [[ ${#step_names[@]} -gt 0 ]] || return 0
  echo "test command times (s):"
  local i
  for i in "${!step_names[@]}"; do printf '  %-28s %5d\n' "${step_names[$i]}" "${step_times[$i]}"; done
  printf '  %-28s %5d\n' total "$SECONDS"
  echo "  load at the end (1, 5, 15 min): $(cut -d" " -f1-3 /proc/loadavg)"
}
trap print_times EXIT

# The sanitizer flavour is built with clang: its suites' unoptimised code
# compiles in about 60% of GCC's time, and this build is the longest step.
# The other flavours are GCC's, with warnings as errors, so both compilers
# check every change.
build="$root/build/asan"
jobs=${MVL_JOBS:-$(nproc)}
timed "asan configure" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMVL_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
timed "asan build" cmake --build "$build" -j "$jobs"

# The window tests need an X display: start a private Xvfb when none is set.
# -noreset: a server that resets when its last client leaves refuses the
# connections that arrive meanwhile, and test windows come and go quickly.
xvfb_pid=""
cleanup() {
  print_times
  # A run cut short leaves the Windows tests' Wine server behind otherwise.
  if [[ -d "$root/build/windows/wine-prefix" ]]; then "$root/tools/wine-prefix.sh" stop "$root/build/windows/wine-prefix"; fi
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# A number free in this /tmp can still be taken: a server in another
# container or chroot on the same network holds the display's abstract
# socket, and ours then gives up at once. The display is ours only while our
# server runs once its socket is there; else the next number is tried.
if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb >/dev/null; then
  for n in $(seq 91 199); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      [[ -e /tmp/.X11-unix/X$n ]] || ! kill -0 "$xvfb_pid" 2>/dev/null && break
      sleep 0.05
    done
    sleep 0.2
    if [[ -e /tmp/.X11-unix/X$n ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
      export DISPLAY=":$n"
      break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
fi

timed "asan tests" ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The render and window suites once more in the default (optimised) flavour:
# the GPU driver and the X server react to what the sanitizer changes, such
# as how soon a freed address comes back. Only their targets, and those of
# the determinism suites, are built there, with line tables for debug
# information as in the checking flavours: a clean build of them counts in
# this command's time, and full debug information costs a third of it.
default_build="$root/build/default"
line_tables="-O2 -g1 -DNDEBUG"
timed "default configure" cmake -S "$root" -B "$default_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$line_tables" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$line_tables" -DMVL_WERROR=ON >/dev/null
timed "default build" cmake --build "$default_build" -j "$jobs" --target render_suites determinism_suites
timed "default render tests" ctest --test-dir "$default_build" --output-on-failure -j "$jobs" -L render
# The determinism suites at full size, which only the optimised code runs
# in reasonable time (the checking flavours run a smaller pile).
timed "default determinism tests" ctest --test-dir "$default_build" --output-on-failure -j "$jobs" -L determinism

# ThreadSanitizer flavour: one build folder of its own, and only the suites
# listed here are built and run in it (CTest names; the target of each is
# test_<name>). A suite whose threads share state joins by adding its name.
tsan_tests=(physics_jobs physics_refcount physics_profiler physics_shape_debug physics_collide_convex_oracle physics_broad_phase_determinism physics_broad_phase_kept_pairs physics_constraint_determinism physics_system_determinism physics_basic_constraints_determinism physics_character_determinism physics_slider_cone_advanced_determinism physics_path_coupling_determinism physics_path_coupling_pile_determinism physics_contact_determinism physics_contact_listener_determinism physics_body_passes physics_islands physics_lane_share physics_api_threads physics_step_determinism content_vyn_stress)
tsan_build="$root/build/tsan"
timed "tsan configure" cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMVL_TSAN=ON >/dev/null
timed "tsan build" cmake --build "$tsan_build" -j "$jobs" --target "${tsan_tests[@]/#/test_}"
tsan_pattern=$(IFS='|'; echo "${tsan_tests[*]}")
timed "tsan tests" ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" -R "^(${tsan_pattern})\$"

# The Windows flavour, cross-built with MinGW-w64 and without sanitizers, its
# suites under Wine on the same display: in a Wine prefix of its own under
# build/windows (made on the first run, reused after), whose Wine server the
# run's last test ends.
timed "windows configure+build" "$root/tools/build-windows.sh" --tests
timed "windows tests" ctest --test-dir "$root/build/windows" --output-on-failure -j "$jobs"
