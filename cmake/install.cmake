# What `cmake --install` puts into a prefix: the two executables and the song in
# folders of their own, a launcher for each in bin/, the manual page and the changelog.
# The launchers find the prefix from their own path, so an installed tree can be moved.
include(GNUInstallDirs)

set(MOLK_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/molk20 CACHE STRING
    "Where the two executables go, relative to the prefix")
set(MOLK_INSTALL_SONG_DIR ${CMAKE_INSTALL_DATADIR}/molk20 CACHE STRING
    "Where the song goes (the folder intro runs in), relative to the prefix")

foreach(dir CMAKE_INSTALL_BINDIR MOLK_INSTALL_PROGRAM_DIR MOLK_INSTALL_SONG_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix for the launchers to find it")
  endif()
endforeach()

# The launchers climb from bin/ to the prefix and back down, so they only need the
# folders relative to each other.
file(RELATIVE_PATH molk_bin_to_programs /${CMAKE_INSTALL_BINDIR} /${MOLK_INSTALL_PROGRAM_DIR})
file(RELATIVE_PATH molk_bin_to_song /${CMAKE_INSTALL_BINDIR} /${MOLK_INSTALL_SONG_DIR})
set(molk_launcher_dir ${CMAKE_BINARY_DIR}/launchers)
foreach(program intro adscroll)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/molk20-${program}.in ${molk_launcher_dir}/molk20-${program}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

install(TARGETS intro adscroll RUNTIME DESTINATION ${MOLK_INSTALL_PROGRAM_DIR})
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/MOLK20.S3M DESTINATION ${MOLK_INSTALL_SONG_DIR})
install(PROGRAMS ${molk_launcher_dir}/molk20-intro ${molk_launcher_dir}/molk20-adscroll
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/molk20.1 ${PROJECT_SOURCE_DIR}/packaging/molk20-intro.1
              ${PROJECT_SOURCE_DIR}/packaging/molk20-adscroll.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# Installs the built tree into a fresh prefix, moves it, and runs both launchers there.
if(MOLK_BUILD_TESTS)
  add_test(NAME packaging.install_and_launch
           COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/install_test.sh ${CMAKE_COMMAND}
                   ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_BINDIR} ${MOLK_INSTALL_PROGRAM_DIR})
  set_tests_properties(packaging.install_and_launch PROPERTIES TIMEOUT 300)
endif()
