tamsel_add_test(sword_text_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/book_names_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reference_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/description_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/verse_drivers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dictionary_drivers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/book_driver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dump_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/convert_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sword_fixtures.cpp
  LIBRARIES tamsel_sword_text ZLIB::ZLIB)
tamsel_add_test(sword_command_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/module_builder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sword_fixtures.cpp
  LIBRARIES tamsel_sword_text ZLIB::ZLIB)
# The program's own streams and exit code are tested too.
add_dependencies(sword_command_tests tamsel-sword)
target_compile_definitions(sword_command_tests PRIVATE
  TAMSEL_SWORD_PROGRAM="$<TARGET_FILE:tamsel-sword>")
