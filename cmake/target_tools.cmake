# Runs before project(): the DOS and browser presets need compilers that scripts/run.sh
# does not install, and without them project() fails in several lines that never say
# what to install (one of them wrongly blaming Ninja). One line here names the command.

# Each message below starts with a space, which keeps CMake from wrapping its one line.
set(molk_then "then configure again")

if(MOLK_DOS)
  # Named by the Debian packages that bring them.
  set(missing)
  find_program(molk_found_clang clang NO_CACHE)
  find_program(molk_found_clangxx clang++ NO_CACHE)
  if(NOT molk_found_clang OR NOT molk_found_clangxx)
    list(APPEND missing clang)
  endif()
  find_program(molk_found_lld NAMES ld.lld ld.lld-14 NO_CACHE)
  if(NOT molk_found_lld)
    list(APPEND missing lld)
  endif()
  find_program(molk_found_objcopy NAMES llvm-objcopy llvm-objcopy-14 NO_CACHE)
  if(NOT molk_found_objcopy)
    list(APPEND missing llvm)
  endif()
  # libstdc++'s configuration for the 32-bit target, beside g++'s own.
  file(GLOB multilib_config /usr/include/x86_64-linux-gnu/c++/*/32/bits/c++config.h)
  if(NOT multilib_config)
    list(APPEND missing g++-multilib)
  endif()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR " The DOS build's tools are not installed (${missing}): run scripts/setup.sh dos, ${molk_then}")
  endif()
elseif(CMAKE_TOOLCHAIN_FILE MATCHES "[Ee]mscripten" AND NOT EXISTS "${CMAKE_TOOLCHAIN_FILE}")
  message(FATAL_ERROR " The browser build's compiler, Debian's emscripten, is not installed: run scripts/setup.sh web, ${molk_then}")
elseif(CMAKE_CXX_COMPILER STREQUAL "clang++")
  # The fuzz preset's compiler comes with the test tools.
  find_program(molk_found_clangxx clang++ NO_CACHE)
  if(NOT molk_found_clangxx)
    message(FATAL_ERROR " This preset's compiler, clang, is not installed: run scripts/setup.sh test, ${molk_then}")
  endif()
endif()
