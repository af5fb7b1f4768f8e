# Writes OUTPUT, a header holding each of the report page's asset files as
# a constant of its text, byte for byte. ASSETS: NAME=FILE pairs.
#   cmake -DOUTPUT=page_assets.h -DASSETS="kCharts=charts.js;..." -P this
set(header "// The report page's script and style, made at build time from the\n")
string(APPEND header "// files of tools/sensor-bench/report/assets/.\n#pragma once\n\n")
string(APPEND header "namespace bench::report {\n")
foreach(asset IN LISTS ASSETS)
  string(REPLACE "=" ";" pair "${asset}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${file}" text)
  if(text MATCHES "\\)ASSET\"")
    message(FATAL_ERROR "${file} holds the literal's end marker")
  endif()
  string(APPEND header "\ninline constexpr char ${name}[] = R\"ASSET(${text})ASSET\";\n")
endforeach()
string(APPEND header "\n}  // namespace bench::report\n")
# Rewritten only when it changes, so that an unchanged asset rebuilds nothing.
file(WRITE "${OUTPUT}.new" "${header}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
