# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# that std::thread works). The libraries come from scripts/windows-deps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TESSELLOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSELLOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSELLOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSELLOR_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

if(NOT TESSELLOR_MINGW_PREFIX)
  if(DEFINED ENV{TESSELLOR_MINGW_PREFIX})
    set(TESSELLOR_MINGW_PREFIX "$ENV{TESSELLOR_MINGW_PREFIX}")
  else()
    set(TESSELLOR_MINGW_PREFIX "$ENV{HOME}/.cache/tessellor-mingw/current")
  endif()
endif()
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSELLOR_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${TESSELLOR_MINGW_PREFIX}" /usr/${TESSELLOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: one .exe that needs no DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(TESSELLOR_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TESSELLOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TESSELLOR_WINE}")
endif()
