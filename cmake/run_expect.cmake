# run_expect.cmake: cmake -DCMD=prog|arg|arg -DSTATUS=n -DSTDOUT_REGEX=re -P run_expect.cmake
# Runs CMD (words separated by '|') and fails unless it exits with STATUS and its standard output
# matches STDOUT_REGEX (when given); -DSTDERR_REGEX=re and -DSTDERR_NOT_REGEX=re check its
# standard error the same way (must match, must not match).
string(REPLACE "|" ";" cmd "${CMD}")
list(FILTER cmd EXCLUDE REGEX "^$")
execute_process(COMMAND ${cmd} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}\nstdout: ${out}\nstderr: ${err}")
endif()
if(DEFINED STDOUT_REGEX AND NOT out MATCHES "${STDOUT_REGEX}")
  message(FATAL_ERROR "standard output does not match '${STDOUT_REGEX}':\n${out}")
endif()
if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
  message(FATAL_ERROR "standard error does not match '${STDERR_REGEX}':\n${err}")
endif()
if(DEFINED STDERR_NOT_REGEX AND err MATCHES "${STDERR_NOT_REGEX}")
  message(FATAL_ERROR "standard error matches '${STDERR_NOT_REGEX}':\n${err}")
endif()
