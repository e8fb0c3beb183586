# One warning set for every target of ours; -Werror only where asked (CI).
add_library(molk_warnings INTERFACE)
target_compile_options(molk_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wimplicit-fallthrough -Werror=implicit-fallthrough -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wdouble-promotion)
if(MOLK_WERROR)
  target_compile_options(molk_warnings INTERFACE -Werror)
endif()
