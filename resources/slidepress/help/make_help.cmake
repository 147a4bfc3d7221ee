# Turns one help source into an HTML page. Run with -DSOURCE=<lang>.txt -DOUTPUT=<page>.html
# -DLANG=<html language tag>. Source format: the first line is the title; "## " starts a
# heading, "- " a list item, an empty line ends a paragraph; other lines are paragraph text.
# Every text is escaped; the page is the same for the same source.
file(STRINGS "${SOURCE}" lines ENCODING UTF-8)
set(body "")
set(title "")
set(in_list FALSE)
set(in_para FALSE)
foreach(line IN LISTS lines)
  string(REPLACE "&" "&amp;" line "${line}")
  string(REPLACE "<" "&lt;" line "${line}")
  string(REPLACE ">" "&gt;" line "${line}")
  string(REPLACE "\"" "&quot;" line "${line}")
  if(title STREQUAL "")
    set(title "${line}")
    continue()
  endif()
  if(line MATCHES "^- (.*)$")
    if(in_para)
      string(APPEND body "</p>\n")
      set(in_para FALSE)
    endif()
    if(NOT in_list)
      string(APPEND body "<ul>\n")
      set(in_list TRUE)
    endif()
    string(APPEND body "<li>${CMAKE_MATCH_1}</li>\n")
    continue()
  endif()
  if(in_list)
    string(APPEND body "</ul>\n")
    set(in_list FALSE)
  endif()
  if(line MATCHES "^## (.*)$")
    if(in_para)
      string(APPEND body "</p>\n")
      set(in_para FALSE)
    endif()
    string(APPEND body "<h2>${CMAKE_MATCH_1}</h2>\n")
  elseif(line STREQUAL "")
    if(in_para)
      string(APPEND body "</p>\n")
      set(in_para FALSE)
    endif()
  else()
    if(in_para)
      string(APPEND body "\n${line}")
    else()
      string(APPEND body "<p>${line}")
      set(in_para TRUE)
    endif()
  endif()
endforeach()
if(in_para)
  string(APPEND body "</p>\n")
endif()
if(in_list)
  string(APPEND body "</ul>\n")
endif()
file(WRITE "${OUTPUT}" "<!DOCTYPE html>
<html lang=\"${LANG}\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { font-family: sans-serif; max-width: 46em; margin: 2em auto; line-height: 1.5; color: #222; }
h1 { color: #1d4e89; border-bottom: 2px solid #1d4e89; }
h2 { color: #1d4e89; margin-top: 1.6em; }
li { margin: 0.3em 0; }
</style>
</head>
<body>
<h1>${title}</h1>
${body}</body>
</html>
")
