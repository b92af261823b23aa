# sweep_one.cmake: one drawing through kelmhost import.
#   cmake -DCMD=prog|arg|... -DINPUT=file -DREPORT=name -P sweep_one.cmake
# run in the test's own folder.  CMD is kelmhost (after the emulator, in the
# Windows build) with "import --plugin P"; the report goes to REPORT in the
# working folder, standard output and error to stdout.txt and stderr.txt
# beside it, where they stay for a look after a failure.
#
# Passes when the import ran to its end (status 0, "end result 8" last, the
# report written), or when the plug-in refused the file cleanly (status 1
# with the reason on standard error and the report written).  Fails on a
# crash (a signal, a Windows exception code, an abort), on any sanitizer
# report, on a usage error, on a missing or empty report and on an import
# that stopped half way.  Whether the report names every entity that was not
# converted is not judged here: an import may rightly deliver no element
# (every entity dependent, or a definition) with a clean report.
string(REPLACE "|" ";" cmd "${CMD}")
list(FILTER cmd EXCLUDE REGEX "^$")
file(REMOVE ${REPORT} stdout.txt stderr.txt)
execute_process(COMMAND ${cmd} --report ${REPORT} ${INPUT}
                RESULT_VARIABLE rc OUTPUT_FILE stdout.txt ERROR_FILE stderr.txt)

file(READ stderr.txt err LIMIT 20000)
set(where "file: ${INPUT}\nstatus: ${rc}\nstderr: ${err}")

# The last lines of standard output (it holds every element; only its end
# is needed).
file(SIZE stdout.txt out_size)
set(tail_offset 0)
if(out_size GREATER 4096)
  math(EXPR tail_offset "${out_size} - 4096")
endif()
file(READ stdout.txt out_tail OFFSET ${tail_offset})

if(err MATCHES "(AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:)")
  message(FATAL_ERROR "sanitizer report\n${where}")
endif()
if(NOT rc MATCHES "^[0-9]+$")
  message(FATAL_ERROR "crashed\n${where}")
endif()

if(NOT EXISTS ${REPORT})
  set(report_size 0)
else()
  file(SIZE ${REPORT} report_size)
endif()

if(rc EQUAL 0)
  if(NOT out_tail MATCHES "end result 8: [^\n]*\n?$")
    message(FATAL_ERROR "status 0 without the end record \"end result 8\"\n${where}\nstdout ends: ${out_tail}")
  endif()
  if(report_size EQUAL 0)
    message(FATAL_ERROR "no report: ${REPORT} is missing or empty\n${where}")
  endif()
elseif(rc EQUAL 1 AND err MATCHES "kelmhost import: error: the plug-in refused [^\n]*\\(start result [0-9]+\\): [^\n ]")
  if(report_size EQUAL 0)
    message(FATAL_ERROR "refused without a report: ${REPORT} is missing or empty\n${where}")
  endif()
  message(STATUS "refused cleanly: ${err}")
else()
  message(FATAL_ERROR "failed\n${where}\nstdout ends: ${out_tail}")
endif()
