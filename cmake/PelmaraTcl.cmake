# PelmaraTcl.cmake --
#
#	Finds the Tcl to build for, from its tclConfig.sh, without Tk:
#	    -DPELMARA_TCL_CONFIG=/path/tclConfig.sh   that Tcl's configuration
#	    -DPELMARA_TCL_PREFIX=/prefix              the Tcl installed there
#	                                              (its lib/tclConfig.sh)
#	    neither                                   the system's Tcl 8.6
#	PELMARA_TCL_CONFIG wins when both are given. The configuration is
#	read by sourcing it with sh, as Tcl means it to be read (Debian's
#	/usr/lib/tcl8.6/tclConfig.sh only sources another file).
#
#	Sets, for the including project:
#	    PELMARA_TCL_CONFIG_FILE   the tclConfig.sh used
#	    PELMARA_TCL_VERSION       major.minor, e.g. 8.6 or 9.0
#	    PELMARA_TCL_MAJOR         8 or 9
#	    PELMARA_TCL_PATCH_LEVEL   e.g. 9.0.4
#	    PELMARA_TCL_INCLUDE_DIRS  where tcl.h is
#	    PELMARA_TCL_STUB_LIBRARY  the stubs library (libtclstub*.a)
#	    PELMARA_TCLSH             the tclsh of that Tcl
#	    PELMARA_TCL_LIBRARY       that Tcl's shared library (libtcl*.so),
#	                              for programs that embed an interpreter;
#	                              "" when the configuration names none
#	                              that exists (the extension links the
#	                              stubs only and does not need it)
#	Used by the extension's CMakeLists.txt, by tests/threadhelper and by
#	the benchmark's floor programs (bench/CMakeLists.txt).

set(PELMARA_TCL_CONFIG "" CACHE FILEPATH "tclConfig.sh of the Tcl to build for (default: the system's Tcl 8.6)")
set(PELMARA_TCL_PREFIX "" CACHE PATH "Install prefix of the Tcl to build for (its lib/tclConfig.sh)")

function(pelmara_tcl_fail)
  string(REPLACE ";" "" text "${ARGN}")
  message(FATAL_ERROR "${text}")
endfunction()

if(PELMARA_TCL_CONFIG)
  set(_pelmara_tcl_config "${PELMARA_TCL_CONFIG}")
  if(NOT EXISTS "${_pelmara_tcl_config}")
    pelmara_tcl_fail("PELMARA_TCL_CONFIG: no file ${_pelmara_tcl_config}")
  endif()
  set(_pelmara_tcl_wanted "")
elseif(PELMARA_TCL_PREFIX)
  set(_pelmara_tcl_config "")
  foreach(dir lib lib64 lib/${CMAKE_LIBRARY_ARCHITECTURE})
    if(NOT _pelmara_tcl_config AND EXISTS "${PELMARA_TCL_PREFIX}/${dir}/tclConfig.sh")
      set(_pelmara_tcl_config "${PELMARA_TCL_PREFIX}/${dir}/tclConfig.sh")
    endif()
  endforeach()
  if(NOT _pelmara_tcl_config)
    file(GLOB _pelmara_tcl_config "${PELMARA_TCL_PREFIX}/lib/tcl*/tclConfig.sh"
         "${PELMARA_TCL_PREFIX}/lib/*/tcl*/tclConfig.sh")
    list(SORT _pelmara_tcl_config)
    list(REVERSE _pelmara_tcl_config) # the newest Tcl first
    list(LENGTH _pelmara_tcl_config _n)
    if(_n GREATER 0)
      list(GET _pelmara_tcl_config 0 _pelmara_tcl_config)
    endif()
  endif()
  if(NOT _pelmara_tcl_config)
    pelmara_tcl_fail("PELMARA_TCL_PREFIX: no tclConfig.sh under ${PELMARA_TCL_PREFIX}/lib")
  endif()
  set(_pelmara_tcl_wanted "")
else()
  # The system's Tcl 8.6: Debian's real file is in the multiarch folder.
  set(_pelmara_tcl_config "")
  foreach(prefix ${CMAKE_SYSTEM_PREFIX_PATH})
    foreach(dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/tcl8.6 lib/tcl8.6 lib64/tcl8.6 lib64 lib)
      if(NOT _pelmara_tcl_config AND EXISTS "${prefix}/${dir}/tclConfig.sh")
        set(_pelmara_tcl_config "${prefix}/${dir}/tclConfig.sh")
      endif()
    endforeach()
  endforeach()
  if(NOT _pelmara_tcl_config)
    pelmara_tcl_fail("No tclConfig.sh of Tcl 8.6 found (on Debian: apt-get install tcl-dev); "
                     "or name one with -DPELMARA_TCL_CONFIG=/path/tclConfig.sh "
                     "or a Tcl install prefix with -DPELMARA_TCL_PREFIX=/prefix")
  endif()
  set(_pelmara_tcl_wanted 8.6)
endif()

execute_process(
  COMMAND sh -c ". \"$0\" >/dev/null || exit 1
printf '%s\\n' \"$TCL_VERSION\" \"$TCL_MAJOR_VERSION\" \"$TCL_VERSION$TCL_PATCH_LEVEL\" \
  \"$TCL_INCLUDE_SPEC\" \"$TCL_STUB_LIB_PATH\" \"$TCL_EXEC_PREFIX\" \
  \"$TCL_LIB_SPEC\" \"$TCL_LIB_FILE\" end" "${_pelmara_tcl_config}"
  OUTPUT_VARIABLE _pelmara_tcl_values RESULT_VARIABLE _rc)
string(REGEX REPLACE "\n$" "" _pelmara_tcl_values "${_pelmara_tcl_values}")
string(REPLACE "\n" ";" _pelmara_tcl_values "${_pelmara_tcl_values}")
list(LENGTH _pelmara_tcl_values _n)
if(NOT _rc EQUAL 0 OR NOT _n EQUAL 9)
  pelmara_tcl_fail("Could not read ${_pelmara_tcl_config} with sh")
endif()
list(GET _pelmara_tcl_values 0 PELMARA_TCL_VERSION)
list(GET _pelmara_tcl_values 1 PELMARA_TCL_MAJOR)
list(GET _pelmara_tcl_values 2 PELMARA_TCL_PATCH_LEVEL)
list(GET _pelmara_tcl_values 3 _include_spec)
list(GET _pelmara_tcl_values 4 PELMARA_TCL_STUB_LIBRARY)
list(GET _pelmara_tcl_values 5 _exec_prefix)
list(GET _pelmara_tcl_values 6 _lib_spec)
list(GET _pelmara_tcl_values 7 _lib_file)

if(_pelmara_tcl_wanted AND NOT PELMARA_TCL_VERSION STREQUAL _pelmara_tcl_wanted)
  pelmara_tcl_fail("${_pelmara_tcl_config} is Tcl ${PELMARA_TCL_VERSION}, not ${_pelmara_tcl_wanted}: "
                   "name the Tcl to build for with -DPELMARA_TCL_CONFIG or -DPELMARA_TCL_PREFIX")
endif()
if(NOT PELMARA_TCL_VERSION MATCHES "^(8\\.6|9\\.[0-9]+)$")
  pelmara_tcl_fail("${_pelmara_tcl_config} is Tcl ${PELMARA_TCL_VERSION}: Pelmara builds for Tcl 8.6 or 9")
endif()

separate_arguments(_include_spec UNIX_COMMAND "${_include_spec}")
set(PELMARA_TCL_INCLUDE_DIRS "")
foreach(word ${_include_spec})
  if(word MATCHES "^-I(.+)$")
    list(APPEND PELMARA_TCL_INCLUDE_DIRS "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(_tcl_h "")
foreach(dir ${PELMARA_TCL_INCLUDE_DIRS})
  if(EXISTS "${dir}/tcl.h")
    set(_tcl_h "${dir}/tcl.h")
  endif()
endforeach()
if(NOT _tcl_h)
  pelmara_tcl_fail("${_pelmara_tcl_config}: no tcl.h in ${PELMARA_TCL_INCLUDE_DIRS} "
                   "(the development files of Tcl ${PELMARA_TCL_VERSION})")
endif()
if(NOT EXISTS "${PELMARA_TCL_STUB_LIBRARY}")
  pelmara_tcl_fail("${_pelmara_tcl_config}: no stubs library ${PELMARA_TCL_STUB_LIBRARY}")
endif()

# The shell of that Tcl: in its bin folder, else on the PATH. A Windows
# Tcl's is tclsh86.exe, or tclsh86t.exe, or tclsh90.exe.
set(PELMARA_TCLSH "${_exec_prefix}/bin/tclsh${PELMARA_TCL_VERSION}")
if(WIN32)
  string(REPLACE "." "" _nodot "${PELMARA_TCL_VERSION}")
  file(GLOB PELMARA_TCLSH "${_exec_prefix}/bin/tclsh${_nodot}*.exe")
  list(SORT PELMARA_TCLSH)
  list(LENGTH PELMARA_TCLSH _n)
  if(_n GREATER 0)
    list(GET PELMARA_TCLSH 0 PELMARA_TCLSH)
  else()
    set(PELMARA_TCLSH "${_exec_prefix}/bin/tclsh${_nodot}.exe")
  endif()
endif()
if(NOT EXISTS "${PELMARA_TCLSH}")
  find_program(PELMARA_TCLSH_ON_PATH NAMES tclsh${PELMARA_TCL_VERSION})
  set(PELMARA_TCLSH "${PELMARA_TCLSH_ON_PATH}")
  unset(PELMARA_TCLSH_ON_PATH CACHE)
endif()
if(NOT PELMARA_TCLSH)
  pelmara_tcl_fail("No tclsh${PELMARA_TCL_VERSION} in ${_exec_prefix}/bin or on the PATH")
endif()

# The shared library: TCL_LIB_SPEC's -L folders and -l name (Debian's
# "-L/usr/lib/x86_64-linux-gnu -ltcl8.6"), else TCL_LIB_FILE in those
# folders or in the lib folder of the exec prefix.
separate_arguments(_lib_spec UNIX_COMMAND "${_lib_spec}")
set(_lib_dirs "")
set(_lib_names "")
foreach(word ${_lib_spec})
  if(word MATCHES "^-L(.+)$")
    list(APPEND _lib_dirs "${CMAKE_MATCH_1}")
  elseif(word MATCHES "^-l(.+)$")
    list(APPEND _lib_names "lib${CMAKE_MATCH_1}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  endif()
endforeach()
if(_lib_file)
  list(APPEND _lib_names "${_lib_file}")
endif()
list(APPEND _lib_dirs "${_exec_prefix}/lib" "${_exec_prefix}/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
set(PELMARA_TCL_LIBRARY "")
foreach(name ${_lib_names})
  foreach(dir ${_lib_dirs})
    if(NOT PELMARA_TCL_LIBRARY AND EXISTS "${dir}/${name}")
      set(PELMARA_TCL_LIBRARY "${dir}/${name}")
    endif()
  endforeach()
endforeach()

set(PELMARA_TCL_CONFIG_FILE "${_pelmara_tcl_config}")
message(STATUS "Tcl ${PELMARA_TCL_PATCH_LEVEL}: ${PELMARA_TCL_CONFIG_FILE} (tclsh ${PELMARA_TCLSH})")
