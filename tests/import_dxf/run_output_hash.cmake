# run_output_hash.cmake: cmake -DGEN=script -DDXF=file -DCMD=prog|arg|arg
#                              -DSHA256=hex -DREPORT_SHA256=hex -P run_output_hash.cmake
# Writes the drawing DXF with the generator script GEN (/usr/bin/python3),
# runs CMD with --report DXF.log and DXF appended, and fails unless it exits
# with 0 and the SHA-256 of its standard output and of the report (carriage
# returns left out) are the ones given; what arrived is then kept beside DXF
# as .actual and .log.
string(REPLACE "|" ";" cmd "${CMD}")
list(FILTER cmd EXCLUDE REGEX "^$")
execute_process(COMMAND /usr/bin/python3 ${GEN} ${DXF} RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "the generator failed: ${rc}")
endif()
get_filename_component(name ${DXF} NAME)
execute_process(COMMAND ${cmd} --report ${name}.log ${name} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit status ${rc}\nstderr: ${err}")
endif()
string(REPLACE "\r" "" out "${out}")
string(SHA256 got "${out}")
file(READ ${name}.log report)
string(REPLACE "\r" "" report "${report}")
string(SHA256 got_report "${report}")
if(NOT got STREQUAL SHA256 OR NOT got_report STREQUAL REPORT_SHA256)
  file(WRITE ${name}.actual "${out}")
  message(FATAL_ERROR "output ${got}, report ${got_report}\n"
                      "want   ${SHA256}, report ${REPORT_SHA256}\n"
                      "what arrived is in ${name}.actual and ${name}.log")
endif()
