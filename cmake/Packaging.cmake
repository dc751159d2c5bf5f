# What a player downloads: `cmake --install` lays the game out as it runs,
# the executable with assets/ beside it (where the asset lookup's last
# candidate points), and CPack packs that into dist/: a zip for Windows with
# every DLL, the bundled font and the licences, a tarball for Linux, whose
# libraries and font come from the system's packages.

if(NOT TARGET quorvantis)
  return()
endif()

install(TARGETS quorvantis RUNTIME DESTINATION .)
install(FILES ${QV_ASSET_FILES} DESTINATION assets)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION .)

if(WIN32)
  # Windows has no fontconfig: the HUD's monospace font ships beside the game.
  install(FILES "${QV_BUNDLED_FONT}" DESTINATION fonts)
  install(FILES /usr/share/doc/fonts-dejavu-core/copyright DESTINATION licenses/fonts-dejavu-core)
  # The dependency prefix's bin/ holds the DLLs of the libraries the game
  # links, of oneTBB's allocator (which it does not) and of the MinGW runtime;
  # licenses/ holds their licences and GoogleTest's, which only tests link.
  file(GLOB QV_RUNTIME_DLLS "${QV_WINDOWS_PREFIX}/bin/*.dll")
  list(FILTER QV_RUNTIME_DLLS EXCLUDE REGEX "/libtbbmalloc[^/]*$")
  install(FILES ${QV_RUNTIME_DLLS} DESTINATION .)
  install(DIRECTORY "${QV_WINDOWS_PREFIX}/licenses/" DESTINATION licenses PATTERN googletest EXCLUDE)
  set(CPACK_GENERATOR ZIP)
  set(QV_PACKAGE_PLATFORM windows-x86_64)
else()
  set(CPACK_GENERATOR TGZ)
  set(QV_PACKAGE_PLATFORM linux-x86_64)
endif()

set(CPACK_PACKAGE_NAME quorvantis)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "quorvantis-${PROJECT_VERSION}-${QV_PACKAGE_PLATFORM}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_SOURCE_DIR}/dist")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
