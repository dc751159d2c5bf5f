# Cross-compiling for Windows x86-64 with Debian's MinGW-w64 (posix threads).
#
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQV_WINDOWS_PREFIX=<deps prefix> ...
#
# The dependency prefix (built by scripts/windows-deps, printed by
# `scripts/windows-deps --print-prefix`) comes from the cache variable
# QV_WINDOWS_PREFIX or, failing that, the environment variable of that name.
# Executables run through wine wherever CMake needs to run one (try_run,
# gtest_discover_tests, ctest).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_TRIPLE}-windres)

if(NOT QV_WINDOWS_PREFIX AND DEFINED ENV{QV_WINDOWS_PREFIX})
  set(QV_WINDOWS_PREFIX "$ENV{QV_WINDOWS_PREFIX}")
endif()
set(QV_WINDOWS_PREFIX "${QV_WINDOWS_PREFIX}" CACHE PATH
  "Prefix holding the cross-built Windows dependencies")
# try_compile projects get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_TRIPLE})
if(QV_WINDOWS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${QV_WINDOWS_PREFIX}")
  list(PREPEND CMAKE_PREFIX_PATH "${QV_WINDOWS_PREFIX}")
  list(REMOVE_DUPLICATES CMAKE_PREFIX_PATH)
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)

# pkg-config sees the Windows .pc files only, never the build machine's.
set(_qv_pc_dirs /usr/${QV_MINGW_TRIPLE}/lib/pkgconfig)
if(QV_WINDOWS_PREFIX)
  list(PREPEND _qv_pc_dirs "${QV_WINDOWS_PREFIX}/lib/pkgconfig" "${QV_WINDOWS_PREFIX}/share/pkgconfig")
endif()
string(REPLACE ";" ":" _qv_pc_dirs "${_qv_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_qv_pc_dirs}")
unset(_qv_pc_dirs)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QV_WINE wine)
if(QV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QV_WINE}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
