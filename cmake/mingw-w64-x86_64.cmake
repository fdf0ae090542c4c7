# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# so std::thread and friends work; winpthreads is linked statically).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(FX_MINGW x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${FX_MINGW}-gcc-posix ${FX_MINGW}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FX_MINGW}-g++-posix ${FX_MINGW}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FX_MINGW}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${FX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Executables that need no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
