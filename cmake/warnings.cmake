# One warning set for every target of ours; -Werror only where asked (CI).
add_library(molk_warnings INTERFACE)
target_compile_options(molk_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wimplicit-fallthrough -Werror=implicit-fallthrough -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wdouble-promotion)
if(MOLK_WERROR)
  target_compile_options(molk_warnings INTERFACE -Werror)
endif()
# GCC 12 at -O3 reports -Wrestrict, -Warray-bounds and -Wstringop-overflow/-overread from inside
# libstdc++'s own string and vector code (its known false positives, GCC bugs 105329 and
# 105651); they say nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(molk_warnings INTERFACE -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
