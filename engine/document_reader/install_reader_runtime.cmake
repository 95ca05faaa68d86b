# Lays the installed reader runtime: tessdata with a link per probed language to the system's
# language file, the script languages in "script". Runs at install time with
# TAMSEL_SYSTEM_TESSDATA and TAMSEL_RUNTIME_DESTINATION (below the prefix) set. A link to a
# language that is not installed dangles and counts as absent, so installing a language
# package later makes it available.
set(runtime_folder "${CMAKE_INSTALL_PREFIX}/${TAMSEL_RUNTIME_DESTINATION}")
# Each entry is "name in tessdata|name in the system's folder", which keeps the scripts at
# its top.
set(files)
foreach(code eng grc heb syr deu fra ara lat)
  list(APPEND files "${code}.traineddata|${code}.traineddata")
endforeach()
foreach(script Hebrew Syriac Ethiopic)
  list(APPEND files "script/${script}.traineddata|${script}.traineddata")
endforeach()
foreach(pair IN LISTS files)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 system_name)
  set(link "${runtime_folder}/tessdata/${name}")
  set(target "${TAMSEL_SYSTEM_TESSDATA}/${system_name}")
  get_filename_component(folder "${link}" DIRECTORY)
  string(FIND "${target}" "${CMAKE_INSTALL_PREFIX}/" at)
  if(at EQUAL 0)
    file(RELATIVE_PATH target "${folder}" "${target}")
  endif()
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${folder}")
  file(REMOVE "$ENV{DESTDIR}${link}")
  message(STATUS "Installing: $ENV{DESTDIR}${link} -> ${target}")
  file(CREATE_LINK "${target}" "$ENV{DESTDIR}${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${link}")
endforeach()
