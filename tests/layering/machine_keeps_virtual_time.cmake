# Fails when a file of the emulated machine (pc/) starts a thread, hands work across
# one (an atomic, a lock, a condition, a future), waits (a sleep, a spin's pause) or
# reads a wall clock. The machine keeps virtual time only and runs on the one thread
# that calls it: that is what makes every run of a program the same bytes however it
# is paced, and the host alone owns threads and pacing.
# Usage: cmake -DROOT=<source dir> -P machine_keeps_virtual_time.cmake
file(GLOB_RECURSE sources ${ROOT}/pc/*.h ${ROOT}/pc/*.cpp)
set(names "thread|jthread|this_thread|atomic|atomic_ref|atomic_flag|mutex|recursive_mutex|timed_mutex|shared_mutex")
string(APPEND names "|condition_variable|condition_variable_any|counting_semaphore|binary_semaphore|latch|barrier")
string(APPEND names "|future|promise|async|chrono|stop_token")
set(headers "thread|atomic|stdatomic\\.h|mutex|shared_mutex|condition_variable|semaphore|latch|barrier|future")
string(APPEND headers "|stop_token|chrono|ctime|time\\.h|sys/time\\.h|pthread\\.h|threads\\.h")
set(calls "sleep|usleep|nanosleep|sleep_for|sleep_until|sched_yield|clock_gettime|gettimeofday|_mm_pause|__builtin_ia32_pause")
set(pattern "std::(${names})([^a-z_]|$)|#include <(${headers})>|(^|[^a-z_])(${calls}) *\\(|pthread_|_Atomic|steady_clock|system_clock|high_resolution_clock")
include(${CMAKE_CURRENT_LIST_DIR}/forbidden_lines.cmake)
forbidden_lines(${ROOT} "machine sources with a thread, a hand-off between threads, a wait or a wall clock"
                "${pattern}" ${sources})
