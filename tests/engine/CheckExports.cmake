# Fails unless the shared library's dynamic symbol table defines only the factory and the
# interface class (its constructors, assignment, destructors, vtable and typeinfo).
# Usage: cmake -DNM=<nm> -DLIBRARY=<libpelvar.so> -P CheckExports.cmake
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
foreach(line IN LISTS lines)
    if(line STREQUAL "")
        continue()
    endif()
    # "<address> <type> <name>"; the name may contain spaces.
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
    if(name MATCHES "^(GetPelvarDLL|PelvarAPI::PelvarAPI\\(\\)|PelvarAPI::PelvarAPI\\(PelvarAPI const&\\)|PelvarAPI::~PelvarAPI\\(\\)|PelvarAPI::operator=\\(PelvarAPI const&\\)|vtable for PelvarAPI|typeinfo for PelvarAPI|typeinfo name for PelvarAPI)$")
        math(EXPR count "${count} + 1")
    else()
        message(FATAL_ERROR "unexpected exported symbol: ${line}")
    endif()
endforeach()
if(NOT listing MATCHES "GetPelvarDLL" OR NOT listing MATCHES "vtable for PelvarAPI")
    message(FATAL_ERROR "the factory or the interface's vtable is missing:\n${listing}")
endif()
message(STATUS "${count} exported symbols, all of the interface")
