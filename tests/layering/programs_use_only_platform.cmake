# Fails when a file of the programs reaches past platform/: an include of pc/ or host/
# in any form (quoted or angled, spaced after the #, a relative path, __has_include), or
# a name of the emulator's namespace. The programs must build unchanged on every
# target that implements platform/, and only this keeps them from leaning on one.
# Usage: cmake -DROOT=<source dir> -P programs_use_only_platform.cmake
file(GLOB_RECURSE sources ${ROOT}/intro/*.h ${ROOT}/intro/*.cpp ${ROOT}/adscroll/*.h ${ROOT}/adscroll/*.cpp)
set(faults "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "include(_next)?[ \t]*[(]?[ \t]*[<\"]([^<>\"]*/)?(pc|host)/|[^a-z_]pc::|[^a-z_]host::")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${ROOT} ${source})
    string(APPEND faults "\n  ${name}: ${line}")
  endforeach()
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no program sources under ${ROOT}")
endif()
if(faults)
  message(FATAL_ERROR "program sources that reach past platform/:${faults}")
endif()
