# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads: std::mutex and friends),
# static runtime, libraries from the prefix that tools/setup-windows.sh prints, tests run under wine.
# The prefixes come from the cache variables or the environment variables RV2K_WINDOWS_PREFIX (the
# libraries) and RV2K_WINDOWS_WX_PREFIX (wxMSW, for the dialog).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RV2K_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RV2K_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RV2K_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${RV2K_MINGW_HOST}-windres)

if(NOT RV2K_WINDOWS_PREFIX)
  set(RV2K_WINDOWS_PREFIX "$ENV{RV2K_WINDOWS_PREFIX}")
endif()
if(NOT RV2K_WINDOWS_PREFIX OR NOT EXISTS "${RV2K_WINDOWS_PREFIX}/.complete")
  message(FATAL_ERROR "RV2K_WINDOWS_PREFIX must name the prefix made by tools/setup-windows.sh")
endif()
if(NOT RV2K_WINDOWS_WX_PREFIX)
  set(RV2K_WINDOWS_WX_PREFIX "$ENV{RV2K_WINDOWS_WX_PREFIX}")
endif()
# try_compile projects read this file again: hand the prefixes on through the environment.
set(ENV{RV2K_WINDOWS_PREFIX} "${RV2K_WINDOWS_PREFIX}")
set(ENV{RV2K_WINDOWS_WX_PREFIX} "${RV2K_WINDOWS_WX_PREFIX}")

set(CMAKE_FIND_ROOT_PATH /usr/${RV2K_MINGW_HOST} ${RV2K_WINDOWS_PREFIX})
if(RV2K_WINDOWS_WX_PREFIX)
  if(NOT EXISTS "${RV2K_WINDOWS_WX_PREFIX}/.complete")
    message(FATAL_ERROR "RV2K_WINDOWS_WX_PREFIX must name the wxMSW prefix made by tools/setup-windows.sh")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${RV2K_WINDOWS_WX_PREFIX})
  set(wxWidgets_CONFIG_EXECUTABLE "${RV2K_WINDOWS_WX_PREFIX}/bin/wx-config" CACHE FILEPATH "wx-config of wxMSW")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${RV2K_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static (no DLL of the compiler beside the .exe) and without the link time in the header, so that
# the same sources give the same program. Sections start on page boundaries in the file as in
# memory, so that a loader can map the program's file as it is: wine otherwise reads every page of
# the 9 MB image at each start (rv2k --version: 0.087 s and 3,100 page faults, against 0.062 s and
# 900 with it). Windows itself maps images either way.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp -Wl,--file-alignment=4096")

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
