# Cross toolchain for the 32-bit Windows module: MinGW-w64 with POSIX threads,
# so that std::thread and std::mutex exist for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(RAWFAX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RAWFAX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAWFAX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RAWFAX_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${RAWFAX_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${RAWFAX_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${RAWFAX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No compiler run-time DLLs: libgcc, libstdc++ and winpthread go into each
# image, which then imports only Windows system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
