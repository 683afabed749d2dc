# Cross build for Windows x86-64 with Debian's mingw-w64 (the posix-threads
# compilers), tests run under wine:
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PNXFER_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix-threads flavour: libstdc++ built on winpthreads, which GoogleTest's
# std::mutex and friends need; the win32-threads flavour lacks them in gcc 12.
set(CMAKE_C_COMPILER ${PNXFER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PNXFER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PNXFER_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 sysroot only; programs (the
# build tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PNXFER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked statically (libgcc, libstdc++, winpthreads), so that
# pnxfer.exe needs only the DLLs that come with Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every test runs under wine.  The 64-bit loader is called directly: Debian's
# `wine` wrapper prefers a 32-bit wine and, without one, prints a hint on
# standard error that the tests would see.  Wine's own diagnostics go off for
# the same reason (tools/test_windows.sh also sets WINEDEBUG=-all).
find_program(PNXFER_WINE NAMES wine64 wine
             PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
             NO_CMAKE_FIND_ROOT_PATH)
if(PNXFER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${PNXFER_WINE})
else()
  message(WARNING "wine not found: the Windows tests cannot run")
endif()
