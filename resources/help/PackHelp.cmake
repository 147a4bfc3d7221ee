# Builds the help cabinet and the source that carries it. Every page body under
# pages/<language>/ becomes help/<language>/<page> in page.html.in, next to style.css. The
# entries get one fixed time, so the same pages always give the same cabinet.
foreach(var SOURCE_DIR STAGE_DIR CABINET OUTPUT_SOURCE GCAB)
  if(NOT ${var})
    message(FATAL_ERROR "PackHelp.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE_DIR}")
file(READ "${SOURCE_DIR}/page.html.in" template)
file(GLOB languages LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/pages" "${SOURCE_DIR}/pages/*")
list(SORT languages)

set(entries "")
foreach(language IN LISTS languages)
  file(GLOB pages RELATIVE "${SOURCE_DIR}/pages/${language}" "${SOURCE_DIR}/pages/${language}/*.html")
  list(SORT pages)
  foreach(page IN LISTS pages)
    file(READ "${SOURCE_DIR}/pages/${language}/${page}" body)
    string(REGEX MATCH "<h1>([^<]+)</h1>" heading "${body}")
    if(NOT heading)
      message(FATAL_ERROR "pages/${language}/${page} has no <h1> heading")
    endif()
    string(REPLACE "@SKV_LANG@" "${language}" html "${template}")
    string(REPLACE "@SKV_TITLE@" "${CMAKE_MATCH_1}" html "${html}")
    string(REPLACE "@SKV_BODY@" "${body}" html "${html}")
    file(WRITE "${STAGE_DIR}/help/${language}/${page}" "${html}")
    list(APPEND entries "help/${language}/${page}")
  endforeach()
  file(COPY_FILE "${SOURCE_DIR}/style.css" "${STAGE_DIR}/help/${language}/style.css")
  list(APPEND entries "help/${language}/style.css")
endforeach()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC touch -d "2001-01-01 00:00:00" ${entries}
  WORKING_DIRECTORY "${STAGE_DIR}"
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${CABINET}.new")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC "${GCAB}" -c -z "${CABINET}.new" ${entries}
  WORKING_DIRECTORY "${STAGE_DIR}"
  COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${CABINET}.new" "${CABINET}")

file(READ "${CABINET}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" SKV_HELP_BYTES "${bytes}")
configure_file("${SOURCE_DIR}/HelpResource.cpp.in" "${OUTPUT_SOURCE}" @ONLY)
