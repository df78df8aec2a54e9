# Windows builds (mingw-w64 cross compilers). Included by the top-level CMakeLists.txt before any
# target exists; pelvar_windows_library() is called once the shared library target is defined.

# Link the C and C++ runtimes and the thread library into every binary: pelvar.dll then imports
# KERNEL32.dll and msvcrt.dll only, and the test executables run under Wine without any runtime
# DLL beside them (-static-libgcc -static-libstdc++ alone would still import libwinpthread-1.dll).
add_link_options(-static)

# Strict C++ mode hides M_PI and friends in mingw's <cmath>; glibc's g++ build always has them.
add_compile_definitions(_USE_MATH_DEFINES)

# 32-bit Windows' malloc returns 8-byte-aligned blocks, yet GCC takes plain operator new to give
# 16 bytes there: objects with 16-byte-aligned members (the filter nodes' SSE operands) would be
# misaligned. With this, every type aligned beyond 8 bytes gets the aligned operator new.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-faligned-new=8>)
endif()

# GCC for 64-bit Windows cannot give the stack more than 16-byte alignment, yet it may spill
# 32-byte vector values with aligned moves, which then fault. The assembler writes every aligned
# vector move as its unaligned twin (as fast on aligned data), so no such spill can fault.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_compile_options(-Wa,-muse-unaligned-vector-move)
endif()

# Executables and the DLL share one folder, so anything that loads pelvar.dll finds it beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

# The DLL's exports are listed, as the version script lists them on Linux.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PELVAR_DLL_DEF ${PROJECT_SOURCE_DIR}/platform/windows/pelvar-x86_64.def)
else()
    set(PELVAR_DLL_DEF ${PROJECT_SOURCE_DIR}/platform/windows/pelvar-i686.def)
endif()

function(pelvar_windows_library target)
    # pelvar.dll with the import library libpelvar.dll.a beside it (for GNU toolchains).
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_sources(${target} PRIVATE ${PELVAR_DLL_DEF})
    # Code in this repository that links the internals statically must not see the interface
    # as imported from the DLL.
    target_compile_definitions(pelvar_core INTERFACE PELVAR_STATIC)

    # pelvar.lib, the import library for hosts built with Microsoft's tools: the factory and the
    # class members under Microsoft's names, as the .def file lists them. Made when llvm-dlltool
    # is at hand.
    find_program(PELVAR_DLLTOOL llvm-dlltool)
    if(NOT PELVAR_DLLTOOL)
        message(STATUS "pelvar.lib not made: llvm-dlltool missing")
        return()
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(machine i386:x86-64)
    else()
        set(machine i386)
    endif()
    file(STRINGS ${PELVAR_DLL_DEF} names REGEX "^(GetPelvarDLL|\\?\\?)")
    list(TRANSFORM names REPLACE "[ =].*" "")
    list(JOIN names "\n" names)
    set(def ${PROJECT_BINARY_DIR}/pelvar-microsoft.def)
    set(lib ${PROJECT_BINARY_DIR}/pelvar.lib)
    file(WRITE ${def} "LIBRARY pelvar.dll\nEXPORTS\n${names}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PELVAR_DLL_DEF})
    add_custom_command(OUTPUT ${lib}
        COMMAND ${PELVAR_DLLTOOL} -m ${machine} -d ${def} -l ${lib}
        DEPENDS ${PELVAR_DLL_DEF})
    add_custom_target(pelvar_import_library ALL DEPENDS ${lib})
    install(FILES ${lib} DESTINATION lib)
    set(PELVAR_MICROSOFT_IMPORT_LIBRARY ${lib} PARENT_SCOPE)
endfunction()
