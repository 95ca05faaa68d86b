# tamsel_soname(VARIABLE PREFIX): the soname of the first library that pkg_check_modules found
# under PREFIX (its PREFIX_LINK_LIBRARIES), for code that loads the library on first use and
# must open the same version that it was compiled against.
function(tamsel_soname variable prefix)
  list(GET ${prefix}_LINK_LIBRARIES 0 library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library}
    OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed OR NOT headers MATCHES "SONAME +([^\n]+)")
    message(FATAL_ERROR "cannot read the soname of ${library}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
