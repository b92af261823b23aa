# run_golden.cmake: cmake -DCMD=prog|arg|arg -DGOLDEN=file [-DUPDATE=1] -P run_golden.cmake
# Runs CMD (words separated by '|') and fails unless it exits with 0 and its
# standard output equals the golden file line for line (carriage returns
# left out; the output is then kept as NAME.actual in the current
# folder).  UPDATE=1 writes the output into the golden file instead.
string(REPLACE "|" ";" cmd "${CMD}")
list(FILTER cmd EXCLUDE REGEX "^$")
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit status ${rc}\nstderr: ${err}")
endif()
string(REPLACE "\r" "" out "${out}")
if(UPDATE)
  file(WRITE ${GOLDEN} "${out}")
  return()
endif()
file(READ ${GOLDEN} want)
string(REPLACE "\r" "" want "${want}")
if(NOT out STREQUAL want)
  get_filename_component(name ${GOLDEN} NAME)
  file(WRITE ${name}.actual "${out}")
  message(FATAL_ERROR "output differs from ${GOLDEN}; what arrived is in ${name}.actual")
endif()
