# cmake -DDATABASE=<compile_commands.json> -DFRAGMENT=<entries> -P MergeCompileCommands.cmake
# Appends the firmware objects' entries (each preceded by a comma) to the
# database CMake wrote, unless they are in it already.
file(READ ${FRAGMENT} entries)
if(EXISTS ${DATABASE})
  file(READ ${DATABASE} database)
else()
  set(database "[\n]")
endif()
string(FIND "${database}" "${entries}" found)
if(NOT found EQUAL -1)
  return()
endif()
string(REGEX REPLACE "[ \t\r\n]*\\][ \t\r\n]*$" "" database "${database}")
if(database MATCHES "\\[$")
  string(SUBSTRING "${entries}" 1 -1 entries) # the first entry takes no comma
endif()
file(WRITE ${DATABASE} "${database}${entries}\n]\n")
