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
# Qt for the window (the windows-ui preset), from scripts/windows-qt.sh.
if(TESSELLOR_UI AND NOT TESSELLOR_MINGW_QT)
  if(DEFINED ENV{TESSELLOR_MINGW_QT})
    set(TESSELLOR_MINGW_QT "$ENV{TESSELLOR_MINGW_QT}")
  else()
    set(TESSELLOR_MINGW_QT "$ENV{HOME}/.cache/tessellor-mingw/qt/current")
  endif()
  # moc, rcc and uic are the Linux build's: the same Qt version.
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
# try_compile projects see the prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSELLOR_MINGW_PREFIX TESSELLOR_MINGW_QT)

set(CMAKE_FIND_ROOT_PATH "${TESSELLOR_MINGW_PREFIX}" ${TESSELLOR_MINGW_QT} /usr/${TESSELLOR_MINGW_TRIPLE})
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
