# Makes one built-in book: copies the installed SWORD module into a work library, writes the
# manifest.json the converter requires beside it and a provenance.json naming the Debian
# package, converts it with tamsel-sword into the built-in folder, and lays the module's
# configuration, the package's copyright file and the checksums of the packaged files under
# notices/<id>/ beside the books.
#
# Run with cmake -P and these variables:
#   CONVERTER    the tamsel-sword program
#   LIBRARY      the SWORD library of the installed packages (holds mods.d)
#   CONF         the module's configuration file name in mods.d
#   DATA_FOLDER  the module's data folder, relative to LIBRARY
#   PACKAGE      the Debian package that installed the module
#   ID           the book's module id
#   SECTION      a module name for the work copy (the converter's short name), or empty
#   DESCRIPTION  a title for the work copy, or empty
#   EXPECTED     the module file the conversion must write
#   WORK         a folder of its own for the work copy
#   BOOKS        the built-in folder
cmake_minimum_required(VERSION 3.25)

foreach(name CONVERTER LIBRARY CONF DATA_FOLDER PACKAGE ID EXPECTED WORK BOOKS)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "make_builtin_book: ${name} is not set")
  endif()
endforeach()

function(json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The work copy: the same layout as the installed library, so the configuration's DataPath
# still leads to the data. The configuration is copied as bytes and only its section line and
# description change, when asked.
file(REMOVE_RECURSE ${WORK})
set(work_library ${WORK}/library)
file(MAKE_DIRECTORY ${work_library}/mods.d)
get_filename_component(data_parent ${work_library}/${DATA_FOLDER} DIRECTORY)
file(COPY ${LIBRARY}/${DATA_FOLDER} DESTINATION ${data_parent})

file(READ ${LIBRARY}/mods.d/${CONF} conf_text)
string(REGEX MATCH "\\[([^]\n]*)\\]" section_line "${conf_text}")
set(section ${CMAKE_MATCH_1})
if(section STREQUAL "")
  message(FATAL_ERROR "make_builtin_book: ${CONF} has no module section")
endif()
set(original_section ${section})
# A leading line feed lets every line, the first included, be matched as "\n<line>".
set(conf_text "\n${conf_text}")
if(NOT SECTION STREQUAL "")
  string(REPLACE "\n[${section}]" "\n[${SECTION}]" conf_text "${conf_text}")
  set(section ${SECTION})
endif()
if(NOT DESCRIPTION STREQUAL "")
  string(REGEX REPLACE "\nDescription=[^\n]*" "\nDescription=${DESCRIPTION}" conf_text
                       "${conf_text}")
endif()
string(SUBSTRING "${conf_text}" 1 -1 conf_text)
file(WRITE ${work_library}/mods.d/${CONF} "${conf_text}")

# The checksums of the packaged files, in the form sha256sum -c reads from the library folder.
# The manifest's checksum is that of this list, so it pins the configuration and every data
# file that was converted.
file(GLOB_RECURSE packaged RELATIVE ${LIBRARY} LIST_DIRECTORIES false
     ${LIBRARY}/${DATA_FOLDER}/*)
list(SORT packaged)
set(checksums)
foreach(file mods.d/${CONF} ${packaged})
  file(SHA256 ${LIBRARY}/${file} digest)
  string(APPEND checksums "${digest}  ${file}\n")
endforeach()
set(checksum_list ${WORK}/files.sha256)
file(WRITE ${checksum_list} "${checksums}")
file(SHA256 ${checksum_list} list_digest)

execute_process(COMMAND dpkg-query -W -f=\${Version} ${PACKAGE}
                OUTPUT_VARIABLE package_version RESULT_VARIABLE dpkg_result ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(package_text "Debian package ${PACKAGE}")
if(dpkg_result EQUAL 0 AND NOT package_version STREQUAL "")
  string(APPEND package_text " ${package_version}")
endif()

json_string("${section}" module_json)
json_string("files.sha256" url_json)
file(WRITE ${WORK}/manifest.json
     "[{\"module\":${module_json},\"sha256\":\"${list_digest}\",\"url\":${url_json}}]\n")

json_string("${package_text}, SWORD module ${original_section}; sha256=${list_digest} of notices/${ID}/files.sha256, the checksums of the packaged files" source_json)
set(copyright /usr/share/doc/${PACKAGE}/copyright)
set(licence_text "Redistributed from the ${package_text}; the module's configuration is notices/${ID}/${CONF}")
if(EXISTS ${copyright})
  string(APPEND licence_text " and the package's copyright file notices/${ID}/copyright")
endif()
json_string("${licence_text}" licence_json)
file(WRITE ${WORK}/provenance.json
     "{\"source\":${source_json},\"licence\":${licence_json}}\n")

execute_process(
  COMMAND ${CONVERTER} convert ${work_library}/mods.d/${CONF} --out ${BOOKS} --id ${ID}
          --provenance ${WORK}/provenance.json
  OUTPUT_VARIABLE result ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Converting ${CONF} from ${PACKAGE} failed: ${error}")
endif()
string(JSON written ERROR_VARIABLE json_error GET "${result}" path)
if(json_error)
  message(FATAL_ERROR "tamsel-sword answered no module path: ${result}")
endif()
file(REAL_PATH ${written} written_real)
file(REAL_PATH ${EXPECTED} expected_real)
if(NOT written_real STREQUAL expected_real)
  # Leave no book of an unexpected kind in the built-in folder.
  file(REMOVE ${written})
  message(FATAL_ERROR "${CONF} converted into ${written}, expected ${EXPECTED}: "
                      "the converter decided another kind for it")
endif()

set(notices ${BOOKS}/notices/${ID})
file(REMOVE_RECURSE ${notices})
file(MAKE_DIRECTORY ${notices})
file(COPY ${LIBRARY}/mods.d/${CONF} ${checksum_list} DESTINATION ${notices})
if(EXISTS ${copyright})
  file(COPY_FILE ${copyright} ${notices}/copyright)
endif()

# The work copy of the data is not needed once the book is written.
file(REMOVE_RECURSE ${work_library})
