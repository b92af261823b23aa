# Helper functions shared by every component's CMakeLists.txt.

# The real sample files that nobody here wrote (read-only), named once: the
# CMake files glob them from here, and every test program finds the folder
# in the environment variable KELM_SAMPLE_DATA (tests/sample_data.h).
set(KELM_SAMPLE_DATA "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH "Folder of the real sample files")

# kelm_entry_names(VAR HEADER MACRO): the names of the entry-point list
# MACRO, a #define of quoted names in HEADER, as a CMake list.  That list is
# what a host binds by, so the plug-ins of a protocol export exactly it and
# their export check expects it: the names are written once, in inc/.
function(kelm_entry_names var header macro)
  file(READ ${header} text)
  string(REGEX MATCH "#define ${macro}[ \t]*\\\\\n([^\n]*\\\\\n)*[^\n]*" definition "${text}")
  if(NOT definition)
    message(FATAL_ERROR "no list ${macro} in ${header}")
  endif()
  string(REGEX MATCHALL "\"[A-Za-z_][A-Za-z_0-9]*\"" quoted "${definition}")
  string(REPLACE "\"" "" names "${quoted}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# The entry points of the import plug-ins and of the export plug-ins.
kelm_entry_names(KELM_IN_ENTRY_POINTS ${CMAKE_SOURCE_DIR}/inc/kelm_import.h KELM_IN_ENTRY_NAMES)
kelm_entry_names(KELM_EX_ENTRY_POINTS ${CMAKE_SOURCE_DIR}/inc/kelm_export.h KELM_EX_ENTRY_NAMES)

# kelm_add_test(NAME SOURCES src... [LIBS lib...])
# One GoogleTest program run as one CTest test (under Wine in the Windows
# build, through CMAKE_CROSSCOMPILING_EMULATOR).  Tests run in the build
# folder with KELM_SOURCE_DIR and KELM_TEST_DATA (the fixtures of tests/data)
# defined and KELM_SAMPLE_DATA (the sample folder) in the environment.
function(kelm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kelm gtest_main gtest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KELM_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "TZ=UTC;KELM_SOURCE_DIR=${CMAKE_SOURCE_DIR};KELM_SAMPLE_DATA=${KELM_SAMPLE_DATA}")
endfunction()

# kelm_add_fuzzer(NAME SOURCES src... [LIBS lib...] CORPUS dir [SECONDS n])
# With KELM_FUZZ a libFuzzer program; `build.sh fuzz` runs every one of them
# for its time.  In every other build (native, sanitizer, Windows) the same
# target is linked with fuzz/fuzz_replay.cpp into NAME_replay, and the CTest
# test NAME_replay hands it every file of the corpus once.
function(kelm_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT KELM_FUZZ)
    add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_replay.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} kelm)
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 600
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} kelm)
  if(NOT F_SECONDS)
    set(F_SECONDS 10)
  endif()
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${name} ${F_CORPUS} ${F_SECONDS}\n")
endfunction()

# kelm_add_bench(NAME SOURCES src... [LIBS lib...])
# KELM_SOURCE_DIR and KELM_SAMPLE_DATA (the sample folder) are defined.
function(kelm_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} kelm benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE KELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             KELM_SAMPLE_DATA="${KELM_SAMPLE_DATA}")
endfunction()

# kelm_find_occt(): Open CASCADE's IGES reader (Debian's
# libocct-data-exchange-dev), the peer of the IGES tests and benchmark.
# Sets OCCT_FOUND, OCCT_INCLUDE_DIR and OCCT_LIBS in the caller's scope.
function(kelm_find_occt)
  find_path(OCCT_INCLUDE_DIR IGESControl_Reader.hxx PATH_SUFFIXES opencascade)
  set(libs "")
  set(found TRUE)
  foreach(lib TKIGES TKXSBase TKShHealing TKTopAlgo TKGeomBase TKBRep TKG3d TKG2d TKMath TKernel)
    find_library(OCCT_LIB_${lib} ${lib})
    if(OCCT_LIB_${lib})
      list(APPEND libs ${OCCT_LIB_${lib}})
    else()
      set(found FALSE)
    endif()
  endforeach()
  if(NOT OCCT_INCLUDE_DIR)
    set(found FALSE)
  endif()
  set(OCCT_FOUND ${found} PARENT_SCOPE)
  set(OCCT_INCLUDE_DIR ${OCCT_INCLUDE_DIR} PARENT_SCOPE)
  set(OCCT_LIBS ${libs} PARENT_SCOPE)
endfunction()

# kelm_add_plugin(NAME SOURCES src... [LIBS lib...] EXPORTS sym...)
# One recipe for every plug-in.  The sources are compiled once, with hidden
# visibility, into an object library; from it come
#  - NAME: the plug-in, libNAME.so natively (linked -Bsymbolic, so its copy of
#    the library never binds to another loaded plug-in's, and with the static
#    libraries' symbols kept local) or NAME.dll in the Windows build (no
#    prefix, runtimes linked statically by the top-level options);
#  - NAME_core: a static library of the same objects, for tests that drive
#    the entry points without loading the plug-in.
# Only what the sources mark KELM_EXPORT is exported, and natively only the
# names of EXPORTS (a version script); EXPORTS is also the list the
# plugin_exports test holds each plug-in to.
function(kelm_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${name}_objects OBJECT ${P_SOURCES})
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name}_objects PUBLIC ${P_LIBS} kelm)
  add_library(${name}_core STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name}_core PUBLIC ${P_LIBS} kelm)
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PRIVATE ${P_LIBS} kelm)
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    # A version script of the entry points keeps everything else local,
    # template instances of the C++ runtime's headers included (they carry
    # default visibility whatever the preset says).
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_exports.map)
    list(JOIN P_EXPORTS "; " names)
    file(WRITE ${script} "{ global: ${names}; local: *; };\n")
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL -Wl,--version-script=${script})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
  set_property(GLOBAL APPEND PROPERTY KELM_PLUGINS ${name})
  set_property(GLOBAL PROPERTY KELM_PLUGIN_EXPORTS_${name} ${P_EXPORTS})
endfunction()
