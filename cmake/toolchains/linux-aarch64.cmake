# 64-bit ARM Linux cross build with Debian's g++-aarch64-linux-gnu, or with clang:
#   cmake -DCMAKE_TOOLCHAIN_FILE=<this file> [-DPELVAR_ARM64_CLANG=ON] [-DPELVAR_ARM64_LIBS=DIR] ...
# Executables (tests, GoogleTest's discovery) run through qemu-aarch64, given the cross C
# library as its root, since sandboxes and CI machines have no binfmt handler for ARM programs.
#
# PELVAR_ARM64_LIBS (cache or environment) names a folder into which arm64 Debian packages were
# unpacked with dpkg -x (libsndfile, libsoxr, libpng, the LADSPA and LV2 headers, GoogleTest):
# scripts/ci/50-arm64.sh makes one. Unpacking leaves the build machine's own packages alone,
# where a multiarch install would pull them to the archive's newest versions. Without it only
# the library, the C interface and the tests can be built (GoogleTest from its sources).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PELVAR_ARM64_TRIPLE aarch64-linux-gnu)
# -DPELVAR_ARM64_CLANG=ON compiles with clang instead, against the same cross C library and
# GCC runtime (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross, libgcc-12-dev-arm64-cross;
# clang finds them by the target triple) and links with binutils-aarch64-linux-gnu. This needs
# no g++-aarch64-linux-gnu, which Debian will not install next to g++-multilib; CI uses it.
if(PELVAR_ARM64_CLANG)
    set(CMAKE_C_COMPILER clang)
    set(CMAKE_CXX_COMPILER clang++)
    set(CMAKE_C_COMPILER_TARGET ${PELVAR_ARM64_TRIPLE})
    set(CMAKE_CXX_COMPILER_TARGET ${PELVAR_ARM64_TRIPLE})
else()
    set(CMAKE_C_COMPILER ${PELVAR_ARM64_TRIPLE}-gcc)
    set(CMAKE_CXX_COMPILER ${PELVAR_ARM64_TRIPLE}-g++)
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${PELVAR_ARM64_TRIPLE})
set(PELVAR_ARM64_SYSROOT /usr/${PELVAR_ARM64_TRIPLE})

if(NOT PELVAR_ARM64_LIBS AND DEFINED ENV{PELVAR_ARM64_LIBS})
    set(PELVAR_ARM64_LIBS $ENV{PELVAR_ARM64_LIBS})
endif()
set(PELVAR_ARM64_LIBS "${PELVAR_ARM64_LIBS}" CACHE PATH "Folder of unpacked arm64 packages")
# Try-compile projects see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELVAR_ARM64_LIBS PELVAR_ARM64_CLANG)

set(CMAKE_FIND_ROOT_PATH ${PELVAR_ARM64_SYSROOT})
set(qemu_env "")
if(PELVAR_ARM64_LIBS)
    # Debian 12 still puts some libraries (zlib) under /lib.
    set(libdir ${PELVAR_ARM64_LIBS}/usr/lib/${PELVAR_ARM64_TRIPLE})
    set(rootlibdir ${PELVAR_ARM64_LIBS}/lib/${PELVAR_ARM64_TRIPLE})
    list(APPEND CMAKE_FIND_ROOT_PATH ${PELVAR_ARM64_LIBS})
    # The unpacked libraries' own dependencies (libsndfile's codecs) are found there too, when
    # linking and when running.
    foreach(kind EXE SHARED MODULE)
        set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-rpath-link,${libdir}:${rootlibdir}")
    endforeach()
    set(qemu_env -E LD_LIBRARY_PATH=${libdir}:${rootlibdir})
    # pkg-config reads the unpacked .pc files and roots their /usr paths in the folder.
    set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig:${PELVAR_ARM64_LIBS}/usr/share/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PELVAR_ARM64_LIBS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PELVAR_QEMU_AARCH64 qemu-aarch64)
if(PELVAR_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PELVAR_QEMU_AARCH64} -L ${PELVAR_ARM64_SYSROOT} ${qemu_env})
endif()
