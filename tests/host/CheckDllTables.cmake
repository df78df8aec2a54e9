# Checks pelvar.dll's import and export tables: it must import from KERNEL32.dll and msvcrt.dll
# only (everything else linked in statically), and export exactly what its .def file lists:
# the factory under its plain name and the interface class.
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<pelvar.dll> -DDEF=<its .def file> -P CheckDllTables.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${table}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
list(SORT imports)
if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll")
    message(FATAL_ERROR "pelvar.dll imports from: ${imports}; expected KERNEL32.dll and msvcrt.dll")
endif()

# The name table follows its heading and ends at the first empty line.
string(REGEX REPLACE "[;\r]" "" table "${table}")
string(REPLACE "\n" ";" lines "${table}")
set(exports "")
set(in_names FALSE)
foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(in_names TRUE)
    elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
        list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(in_names)
        break()
    endif()
endforeach()
# Exactly what the .def file lists.
file(STRINGS ${DEF} expected REGEX "^[^; ]")
list(FILTER expected EXCLUDE REGEX "^(LIBRARY|EXPORTS)")
list(TRANSFORM expected REPLACE "[ =].*" "")
list(SORT expected)
list(SORT exports)
if(NOT "GetPelvarDLL" IN_LIST exports OR NOT exports STREQUAL expected)
    message(FATAL_ERROR "pelvar.dll exports: ${exports}\nexpected: ${expected}")
endif()
message(STATUS "pelvar.dll imports ${imports} and exports ${exports}")
