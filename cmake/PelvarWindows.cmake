# Windows builds (mingw-w64 cross compilers). Included by the top-level CMakeLists.txt before any
# target exists; pelvar_windows_library() is called once the shared library target is defined.

# Link the C and C++ runtimes and the thread library into every binary: pelvar.dll then imports
# KERNEL32.dll and msvcrt.dll only, and the test executables run under Wine without any runtime
# DLL beside them (-static-libgcc -static-libstdc++ alone would still import libwinpthread-1.dll).
add_link_options(-static)

# Executables and the DLL share one folder, so anything that loads pelvar.dll finds it beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

function(pelvar_windows_library target)
    # pelvar.dll with the import library libpelvar.dll.a beside it (for GNU toolchains).
    set_target_properties(${target} PROPERTIES PREFIX "")
    # Code in this repository that links the internals statically must not see the interface
    # as imported from the DLL.
    target_compile_definitions(pelvar_core INTERFACE PELVAR_STATIC)
endfunction()
