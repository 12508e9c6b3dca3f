# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads
# flavour, which std::thread and std::mutex need). Everything is linked in
# statically so the programs run without any runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LINEMEND_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LINEMEND_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LINEMEND_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${LINEMEND_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LINEMEND_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Cross-built test programs are run (and listed) through wine.
find_program(LINEMEND_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(LINEMEND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LINEMEND_WINE})
endif()
