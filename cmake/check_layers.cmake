# check_layers.cmake: run as `cmake -DSOURCE_DIR=top -P check_layers.cmake`.
# Reads the #include lines of every source and header of the tree and fails,
# naming file and line, on an include that crosses the layers the wrong way:
#
#   the library (kelmlib, geo_lib, cfg, msg, inc)  its own headers and platform/
#   platform/                                      its own and the base headers
#   kit/, trombel/                                 their own and the base headers
#   a plug-in (import/dxf, import/iges,            its own folder, the library and
#     facet/dxf, export/tarvo)                     platform/; drellin also kit/,
#                                                  sablet also trombel/
#   host/ (host/protocol with it)                  host/, the library, platform/
#   tests/, fuzz/, bench/, tools/                  anything: they are programs
#
# The base headers are inc/kelm_base.h (fixed-width types, the export switch)
# and inc/cp1252.h (the one Windows-1252 table that the platform layer and the
# kit share); they include no header of the tree.
#
# No operating-system header (POSIX or Win32: unistd.h, windows.h, sys/...,
# dlfcn.h, fcntl.h, dirent.h, io.h, ...) is included outside platform/, host/
# and the programs; the C and C++ standard headers are no such headers.
#
# An include is matched to a header of the tree by its file name (the tree
# has no two headers of one name); a header that is not in the tree is a
# system or third-party one.  The allowances below name each known exception
# with its reason; an allowance that no longer matches any include fails the
# check too, so that it goes once the include has.
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not a folder: '${SOURCE_DIR}'")
endif()

set(folders kelmlib geo_lib cfg msg inc platform kit trombel host
            import facet export tests fuzz bench tools)
set(base_headers kelm_base.h cp1252.h)

# Operating-system headers, matched on the lower-cased include name.
set(os_header_regex
  "^(unistd|windows|winbase|windef|winnt|winuser|winsock|winsock2|ws2tcpip|shlobj|shellapi|tchar|io|direct|process|share|conio|dlfcn|fcntl|dirent|pthread|iconv|termios|poll|pwd|grp|spawn|sched|semaphore|syslog|libgen|glob|fnmatch|malloc|alloca|utime|langinfo|nl_types|dbghelp|psapi|tlhelp32)\\.h$|^(sys|netinet|arpa|net|linux|asm|mach|bits)/")

# Allowances: "file|included header|reason".
set(allowances
  # The kit reads a drawing through a read-only memory map of the file on
  # POSIX (the Windows build reads it through the C runtime).  The kit is a
  # stand-in for an outside library and does not link the platform layer.
  "kit/dwgkit.cpp|fcntl.h|memory map of the drawing"
  "kit/dwgkit.cpp|sys/mman.h|memory map of the drawing"
  "kit/dwgkit.cpp|sys/stat.h|memory map of the drawing"
  "kit/dwgkit.cpp|unistd.h|memory map of the drawing"
  # get_file_size asks fstat for the size of an open stream; it belongs
  # behind the platform layer.
  "kelmlib/wchar.cpp|sys/stat.h|fstat in get_file_size"
  # The milling library's stand-in reads its failure switches from the
  # environment with GetEnvironmentVariableA in the Windows build.
  "trombel/trombel.cpp|windows.h|GetEnvironmentVariableA"
  # kelmhost prints the payload records that pemrok hands over in a K_PARAS;
  # their layouts live with the importer.
  "host/host_import.cpp|iges_paras_data.h|pemrok's payload layouts")

# ------------------------------------------------------------ the files
set(globs "")
foreach(d ${folders})
  foreach(e h hpp c cc cpp)
    list(APPEND globs "${SOURCE_DIR}/${d}/*.${e}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" ${globs})
list(FILTER files EXCLUDE REGEX "^tests/data/")
list(SORT files)

# Where each header of the tree lives, by file name.
foreach(f ${files})
  if(f MATCHES "\\.(h|hpp)$")
    get_filename_component(name "${f}" NAME)
    if(DEFINED header_${name})
      message(FATAL_ERROR "check_layers: two headers named ${name}: ${header_${name}} and ${f}")
    endif()
    set(header_${name} "${f}")
  endif()
endforeach()

# The layer of a file: library, platform, kit, trombel, host, program, or
# the plug-in's folder.
function(layer_of path out)
  if(path MATCHES "^(kelmlib|geo_lib|cfg|msg|inc)/")
    set(l library)
  elseif(path MATCHES "^(import|facet|export)/([^/]+)/")
    set(l "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  elseif(path MATCHES "^(platform|kit|trombel|host)/")
    set(l "${CMAKE_MATCH_1}")
  else()
    set(l program)
  endif()
  set(${out} "${l}" PARENT_SCOPE)
endfunction()

set(violations 0)
set(used_allowances "")

# Reports file:line of the first line of file holding text.
function(report file text why)
  file(READ "${SOURCE_DIR}/${file}" content)
  string(FIND "${content}" "${text}" at)
  set(line "?")
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${content}" 0 ${at} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks n)
    math(EXPR line "${n} + 1")
  endif()
  message("${file}:${line}: ${why}: ${text}")
endfunction()

foreach(f ${files})
  layer_of("${f}" from)
  get_filename_component(fname "${f}" NAME)
  file(STRINGS "${SOURCE_DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(text ${lines})
    if(NOT text MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(inc "${CMAKE_MATCH_1}")
    get_filename_component(name "${inc}" NAME)
    set(why "")
    if(DEFINED header_${name})
      set(target "${header_${name}}")
      layer_of("${target}" to)
      list(FIND base_headers "${name}" is_base)
      if(from STREQUAL "program" OR from STREQUAL to)
        # a program takes anything; a layer its own headers
      elseif(is_base GREATER_EQUAL 0 AND NOT fname IN_LIST base_headers)
        # every layer may take the base headers
      elseif(fname IN_LIST base_headers)
        set(why "a base header includes a header of the tree (${target})")
      elseif(from STREQUAL "library")
        if(NOT to STREQUAL "platform")
          set(why "the library includes ${target}")
        endif()
      elseif(from MATCHES "^(platform|kit|trombel)$")
        set(why "${from}/ includes ${target}, not one of its own or a base header")
      elseif(from MATCHES "/")
        if(NOT to MATCHES "^(library|platform)$" AND
           NOT (from STREQUAL "import/dxf" AND to STREQUAL "kit") AND
           NOT (from STREQUAL "export/tarvo" AND to STREQUAL "trombel"))
          set(why "the plug-in ${from} includes ${target}")
        endif()
      elseif(from STREQUAL "host")
        if(NOT to MATCHES "^(library|platform)$")
          set(why "the host includes ${target}")
        endif()
      endif()
    else()
      string(TOLOWER "${inc}" lower)
      if(lower MATCHES "${os_header_regex}" AND NOT from MATCHES "^(platform|host|program)$")
        set(why "operating-system header outside platform/, host/ and the programs")
      endif()
    endif()
    if(why)
      set(allowed FALSE)
      foreach(a ${allowances})
        string(REPLACE "|" ";" parts "${a}")
        list(GET parts 0 a_file)
        list(GET parts 1 a_inc)
        if(f STREQUAL a_file AND inc STREQUAL a_inc)
          set(allowed TRUE)
          list(APPEND used_allowances "${a}")
        endif()
      endforeach()
      if(NOT allowed)
        report("${f}" "${text}" "${why}")
        math(EXPR violations "${violations} + 1")
      endif()
    endif()
  endforeach()
endforeach()

foreach(a ${allowances})
  if(NOT a IN_LIST used_allowances)
    string(REPLACE "|" ";" parts "${a}")
    list(GET parts 0 a_file)
    list(GET parts 1 a_inc)
    message("${a_file}: the allowance for ${a_inc} matches no include any more: remove it")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()

list(LENGTH files nfiles)
if(violations GREATER 0)
  message(FATAL_ERROR "check_layers: ${violations} include(s) against the layer rules in ${nfiles} files")
endif()
message(STATUS "check_layers: ${nfiles} files keep the layer rules")
