# Cross-building for Windows x64 with Debian's MinGW-w64 (the posix threads variant, which the
# framework's std::thread and std::mutex need). Test programs run through Wine.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (VERNALUX_HOTE_MINGW x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${VERNALUX_HOTE_MINGW}-gcc-posix)
set (CMAKE_CXX_COMPILER ${VERNALUX_HOTE_MINGW}-g++-posix)
set (CMAKE_RC_COMPILER ${VERNALUX_HOTE_MINGW}-windres)
set (CMAKE_AR ${VERNALUX_HOTE_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set (CMAKE_RANLIB ${VERNALUX_HOTE_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")
set (CMAKE_OBJDUMP ${VERNALUX_HOTE_MINGW}-objdump CACHE FILEPATH "")

set (CMAKE_FIND_ROOT_PATH /usr/${VERNALUX_HOTE_MINGW})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The library cache (CMAKE_PREFIX_PATH) and the framework's CMake package (JUCE_DIR) live outside
# the root path: packages are searched in both.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# A module or program that imports only Windows' own DLLs: libgcc, libstdc++ and winpthread are
# linked in (-static takes every library's archive; Windows' own come as import libraries).
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

set (CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine.sh)
