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

# tamsel_on_demand_library(TARGET SOURCE PREFIX DEFINITION): the static library TARGET of
# SOURCE, which defines the functions that the program calls of the library that
# pkg_check_modules found under PREFIX and loads it on the first call (base/on_demand_library.h),
# by the soname that DEFINITION gives it. Its users link TARGET in place of the library and get
# the library's headers.
function(tamsel_on_demand_library target source prefix definition)
  tamsel_soname(soname ${prefix})
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PUBLIC ${${prefix}_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE ${definition}="${soname}")
  target_link_libraries(${target} PRIVATE tamsel_base ${CMAKE_DL_LIBS})
endfunction()
