# Delay-loaded system DLLs for the Windows build (mingw-w64).
#
# rv2k.exe is both the console front end and the dialog, with wxMSW linked in statically. wxMSW
# imports the window system's DLLs (user32, gdi32, comctl32, ole32, shell32, ...), and an ordinary
# import makes Windows load each of them, and whatever they load in turn, before main() starts: some
# 0.2 s under wine at the start of every console command, which needs none of them. Imported through a
# delay-import library instead, a DLL is loaded by the first call of one of its functions (mingw-w64's
# __delayLoadHelper2, in libmingwex), so that only the dialog loads them.
#
# GNU ld has no /DELAYLOAD: the delay-import libraries are made at build time by dlltool from .def
# files written from the mingw sysroot's own import libraries. Only functions can be delay-loaded;
# an import library's data exports and static members stay with the ordinary import library, which
# follows each delay library on the link line. A check after the link fails the build when the
# program's ordinary (start-up) imports name any DLL but those that the console needs.
#
# As a module:
#   rv2k_delay_load_libraries(<out-var> <link-items> EXTRA <lib>...)
#     <out-var> receives <link-items> with each -l<lib> of a system DLL followed by its delay-import
#     library placed before it, plus the delay-import libraries of the EXTRA libraries (those that the
#     compiler driver adds on its own, such as user32, shell32 and advapi32) at the end. The target
#     rv2k_delay_load_libs makes them.
#   rv2k_check_start_up_imports(<target> <dll>...)
#     fails the build of <target> when it imports (not delay-loaded) any DLL but the <dll>s.
# As a script (cmake -P, at build time):
#   -DMODE=library -DIMPORT_LIB=... -DOUTPUT=... -DNM=... -DOBJDUMP=... -DDLLTOOL=...
#   -DMODE=check -DEXE=... -DOBJDUMP=... -DALLOW=name.dll;name.dll...

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  if(MODE STREQUAL "library")
    # The import library's functions: exports with both a stub (T) and an import slot (__imp_).
    execute_process(COMMAND "${NM}" "${IMPORT_LIB}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status
                    ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${IMPORT_LIB}")
    endif()
    string(REGEX MATCHALL " I __imp_[^\n]+" slots "${symbols}")
    list(TRANSFORM slots REPLACE "^ I __imp_" "")
    string(REGEX MATCHALL " T [^\n]+" stubs "${symbols}")
    list(TRANSFORM stubs REPLACE "^ T " "")
    set(data ${slots})
    if(stubs)
      list(REMOVE_ITEM data ${stubs})
    endif()
    set(functions ${slots})
    if(data)
      list(REMOVE_ITEM functions ${data})
    endif()
    list(REMOVE_DUPLICATES functions)
    list(SORT functions)
    if(NOT functions)
      message(FATAL_ERROR "${IMPORT_LIB} imports no function")
    endif()

    # The DLL's name, as the import library's tail member keeps it in its .idata$7 section.
    execute_process(COMMAND "${OBJDUMP}" -s -j ".idata$7" "${IMPORT_LIB}" OUTPUT_VARIABLE dump
                    RESULT_VARIABLE status ERROR_QUIET)
    set(tail_member "t\\.o: [^\n]*\n\nContents of section \\.idata\\$7:\n(( [0-9a-f]+ [^\n]*\n)+)")
    if(NOT status EQUAL 0 OR NOT dump MATCHES "${tail_member}")
      message(FATAL_ERROR "no DLL name in ${IMPORT_LIB}")
    endif()
    string(REGEX REPLACE "(^|\n) [0-9a-f]+ (([0-9a-f]+ ?)*)[^\n]*" "\\1\\2" hex "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "[ \n]" "" hex "${hex}")
    set(dll "")
    string(LENGTH "${hex}" length)
    foreach(at RANGE 0 ${length} 2)
      string(SUBSTRING "${hex}" ${at} 2 byte)
      if(byte STREQUAL "" OR byte STREQUAL "00")
        break()
      endif()
      math(EXPR code "0x${byte}")
      string(ASCII ${code} char)
      string(APPEND dll "${char}")
    endforeach()
    if(NOT dll MATCHES "^[A-Za-z0-9_.-]+$")
      message(FATAL_ERROR "no DLL name in ${IMPORT_LIB}")
    endif()

    get_filename_component(dir "${OUTPUT}" DIRECTORY)
    get_filename_component(stem "${OUTPUT}" NAME_WE)
    list(JOIN functions "\n" exports)
    file(WRITE "${dir}/${stem}.def" "LIBRARY \"${dll}\"\nEXPORTS\n${exports}\n")
    # dlltool works in the current folder with names from --temp-prefix: one folder per library, and
    # member names that do not change from one build to the next.
    file(REMOVE_RECURSE "${dir}/${stem}.tmp")
    file(MAKE_DIRECTORY "${dir}/${stem}.tmp")
    execute_process(COMMAND "${DLLTOOL}" --input-def "${dir}/${stem}.def" --dllname "${dll}"
                            --temp-prefix ${stem} --output-delaylib "${OUTPUT}"
                    WORKING_DIRECTORY "${dir}/${stem}.tmp" RESULT_VARIABLE status)
    file(REMOVE_RECURSE "${dir}/${stem}.tmp")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${DLLTOOL} failed for ${dll}")
    endif()
  elseif(MODE STREQUAL "check")
    execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE status
                    ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${OBJDUMP} failed on ${EXE}")
    endif()
    # The ordinary imports: "DLL Name:" in objdump's import tables, up to its next heading.
    set(imported "")
    if(headers MATCHES "\nThe Import Tables[^\n]*\n(.*)$")
      string(REGEX REPLACE "\nThe .*" "" tables "${CMAKE_MATCH_1}")
      string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${tables}")
    endif()
    list(TRANSFORM imported REPLACE "^DLL Name: " "")
    list(TRANSFORM imported TOLOWER)
    set(loaded "")
    foreach(dll IN LISTS imported)
      if(NOT dll IN_LIST ALLOW)
        list(APPEND loaded ${dll})
      endif()
    endforeach()
    if(loaded)
      list(JOIN loaded ", " loaded)
      list(JOIN ALLOW ", " wanted)
      message(FATAL_ERROR "${EXE} loads ${loaded} at start-up, where only ${wanted} are wanted: a DLL "
                          "missing from the delay-loaded ones, data imported from one (which cannot be "
                          "delay-loaded), or an ordinary import library linked ahead of the delay one")
    endif()
  else()
    message(FATAL_ERROR "DelayLoad.cmake: MODE must be library or check")
  endif()
  return()
endif()

# System DLLs of the window system and the shell; a console command calls none of them.
set(RV2K_DELAY_LOAD_LIBS
    advapi32 comctl32 comdlg32 gdi32 imm32 ole32 oleacc oleaut32 rpcrt4 shell32 shlwapi user32 uxtheme version
    winhttp winmm winspool ws2_32)

function(rv2k_delay_load_libraries out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXTRA")
  foreach(tool nm objdump dlltool)
    string(TOUPPER ${tool} var)
    find_program(RV2K_MINGW_${var} ${RV2K_MINGW_HOST}-${tool} REQUIRED)
  endforeach()
  set(dir "${CMAKE_BINARY_DIR}/delay-load")

  set(result "")
  set(libs "")
  foreach(item IN LISTS arg_UNPARSED_ARGUMENTS)
    if(item MATCHES "^-l(.+)$" AND CMAKE_MATCH_1 IN_LIST RV2K_DELAY_LOAD_LIBS)
      list(APPEND libs ${CMAKE_MATCH_1})
      list(APPEND result "${dir}/lib${CMAKE_MATCH_1}_delay.a")
    endif()
    list(APPEND result "${item}")
  endforeach()
  foreach(lib IN LISTS arg_EXTRA)
    if(NOT lib IN_LIST libs)
      list(APPEND libs ${lib})
      list(APPEND result "${dir}/lib${lib}_delay.a" "-l${lib}")
    endif()
  endforeach()

  set(outputs "")
  foreach(lib IN LISTS libs)
    # The import library the linker would take for -l<lib>.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${lib}.a OUTPUT_VARIABLE import_lib
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${import_lib}" OR NOT EXISTS "${import_lib}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no lib${lib}.a")
    endif()
    get_filename_component(import_lib "${import_lib}" REALPATH)
    set(output "${dir}/lib${lib}_delay.a")
    add_custom_command(
      OUTPUT "${output}" "${dir}/lib${lib}_delay.def"
      COMMAND ${CMAKE_COMMAND} -DMODE=library "-DIMPORT_LIB=${import_lib}" "-DOUTPUT=${output}"
              "-DNM=${RV2K_MINGW_NM}" "-DOBJDUMP=${RV2K_MINGW_OBJDUMP}" "-DDLLTOOL=${RV2K_MINGW_DLLTOOL}" -P
              "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      DEPENDS "${import_lib}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      COMMENT "Delay-import library of ${lib}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  if(NOT TARGET rv2k_delay_load_libs)
    add_custom_target(rv2k_delay_load_libs DEPENDS ${outputs})
  endif()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

function(rv2k_check_start_up_imports target)
  list(TRANSFORM ARGN TOLOWER OUTPUT_VARIABLE allow)
  add_custom_command(
    TARGET ${target}
    POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMODE=check "-DEXE=$<TARGET_FILE:${target}>" "-DOBJDUMP=${RV2K_MINGW_OBJDUMP}"
            "-DALLOW=${allow}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    VERBATIM)
endfunction()
