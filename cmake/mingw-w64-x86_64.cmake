# Cross-compiles Velmor for 64-bit Windows with MinGW-w64 (the POSIX thread
# model flavour), linking everything statically so that the programs run on
# a Windows machine with nothing else installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine; Debian keeps its 64-bit launcher off the PATH.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELMOR_WINE64 wine64 PATHS /usr/lib/wine /usr/lib64/wine)
  if(VELMOR_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMOR_WINE64})
  endif()
endif()
