# cmake -DFILE=path -DLINE=text -P check_line.cmake: fails unless the file
# holds that line.
file(STRINGS ${FILE} lines)
list(FIND lines "${LINE}" at)
if(at LESS 0)
  message(FATAL_ERROR "${FILE} has no line '${LINE}'")
endif()
