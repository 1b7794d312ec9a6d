# Cross build for Windows x86-64 with Debian's mingw-w64, posix-threads variant
# (std::thread and std::mutex need it; the default variant lacks them).
# Programs and tests are linked statically, so no compiler DLL ships beside them,
# and run under wine where the build runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PB_MINGW_TRIPLE}-windres)

# The prefix of the Windows libraries that scripts/windows-deps builds.
if(NOT PATCHBAY_WIN_PREFIX)
  if(DEFINED ENV{PATCHBAY_WIN_PREFIX})
    set(PATCHBAY_WIN_PREFIX "$ENV{PATCHBAY_WIN_PREFIX}")
  else()
    set(PATCHBAY_WIN_PREFIX "$ENV{HOME}/.cache/patchbay/win64")
  endif()
endif()
set(PATCHBAY_WIN_PREFIX "${PATCHBAY_WIN_PREFIX}" CACHE PATH "Prefix of the static Windows libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PATCHBAY_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${PB_MINGW_TRIPLE} ${PATCHBAY_WIN_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${PATCHBAY_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine runs 64-bit programs through its wine64 loader.
find_program(PB_WINE NAMES wine64 wine)
if(PB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PB_WINE})
endif()
