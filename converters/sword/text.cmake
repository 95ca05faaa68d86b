# The converter above the data files: the module drivers, book names and references, bare
# reference lists, the rendering of record text into stored markup, and the description of a
# converted module.
add_library(tamsel_sword_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/book_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reference_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verse_drivers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dictionary_drivers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/book_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_drivers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
)
target_include_directories(tamsel_sword_text PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tamsel_sword_text
  PUBLIC tamsel_sword_lib tamsel_library tamsel_markup tamsel_reference tamsel_platform tamsel_base
         PkgConfig::ICU)
