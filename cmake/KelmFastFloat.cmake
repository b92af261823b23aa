# fast_float, the header-only number parser of Debian's libfast-float-dev,
# as the interface target kelm_fast_float.  Its header folder is linked into
# the build tree, so the Windows cross build sees that folder and none of
# the rest of /usr/include.
find_path(KELM_FAST_FLOAT_ROOT fast_float/fast_float.h
  PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KELM_FAST_FLOAT_ROOT)
  message(FATAL_ERROR "fast_float is needed (Debian libfast-float-dev)")
endif()
set(KELM_FAST_FLOAT_FORWARD ${CMAKE_BINARY_DIR}/fast_float_include)
if(NOT EXISTS ${KELM_FAST_FLOAT_FORWARD}/fast_float/fast_float.h)
  file(MAKE_DIRECTORY ${KELM_FAST_FLOAT_FORWARD})
  file(CREATE_LINK ${KELM_FAST_FLOAT_ROOT}/fast_float ${KELM_FAST_FLOAT_FORWARD}/fast_float SYMBOLIC)
endif()
add_library(kelm_fast_float INTERFACE)
target_include_directories(kelm_fast_float SYSTEM INTERFACE ${KELM_FAST_FLOAT_FORWARD})
