# Fails when a file of the programs reaches past platform/: an include of pc/ or host/
# in any form (quoted or angled, spaced after the #, a relative path, __has_include), or
# a name of the emulator's namespace. The programs must build unchanged on every
# target that implements platform/, and only this keeps them from leaning on one.
# Usage: cmake -DROOT=<source dir> -P programs_use_only_platform.cmake
file(GLOB_RECURSE sources ${ROOT}/intro/*.h ${ROOT}/intro/*.cpp ${ROOT}/adscroll/*.h ${ROOT}/adscroll/*.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/forbidden_lines.cmake)
forbidden_lines(${ROOT} "program sources that reach past platform/"
                "include(_next)?[ \t]*[(]?[ \t]*[<\"]([^<>\"]*/)?(pc|host)/|[^a-z_]pc::|[^a-z_]host::" ${sources})
