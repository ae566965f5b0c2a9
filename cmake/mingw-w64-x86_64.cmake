# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers (posix threads).
# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VX_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW tree and the prefixes the build
# script passes (VX_WIN_PREFIXES, a list it keeps in the cache, so a later
# configure finds them too); programs such as pkg-config from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VX_MINGW_TRIPLE} ${VX_WIN_PREFIXES})
# pkg-config looks in those prefixes first (FindPkgConfig adds <prefix>/lib/pkgconfig of each).
set(CMAKE_PREFIX_PATH ${VX_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first, so that nothing the program links needs a DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)

# Test executables run through Wine (its 64-bit loader) when CTest or gtest discovery starts them.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
