# One place for the compiler warnings of every target of the project.
function(rv2k_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
    if(RV2K_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    # C++ only: a Windows program's resource script is compiled by windres, which takes none of them.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow
                                             -Wconversion -Wno-sign-conversion>)
    if(RV2K_WERROR)
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
    endif()
  endif()
endfunction()
