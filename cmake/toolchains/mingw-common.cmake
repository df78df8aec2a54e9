# Shared part of the mingw-w64 toolchain files; the including file sets PELVAR_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR first.
#
# The -posix compilers are the ones with std::thread and std::mutex (GoogleTest needs them);
# the default -win32 ones of this GCC have neither.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${PELVAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELVAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELVAR_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PELVAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables (and GoogleTest's discovery) run through Wine (the Debian wrapper starts the
# 32- or 64-bit loader as the executable needs), by way of wine-run.sh, which passes every
# status on and reruns only a run that Wine itself lost to a signal.
find_program(PELVAR_WINE wine)
if(PELVAR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
