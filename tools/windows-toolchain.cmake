# Cross-builds the Windows executable and test programs on Debian with
# MinGW-w64 (posix threads). Everything the runtime needs is linked in
# (libgcc, libstdc++, winpthread), so an .exe runs without MinGW's DLLs.
# Test programs run under Wine: CMake hands them to tools/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mvl_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mvl_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mvl_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mvl_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mvl_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)  # glslc and the like run on the host
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# lld links each program in well under MinGW's own linker's time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -fuse-ld=lld")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
