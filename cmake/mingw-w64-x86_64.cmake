# mingw-w64-x86_64.cmake --
#
#	Toolchain file for a build of pelmara.dll for 64-bit Windows with
#	Debian's MinGW-w64 cross compilers (packages mingw-w64 and
#	g++-mingw-w64-x86-64):
#	    cmake -S . -B build-windows \
#	          -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#	          -DPELMARA_TCL_PREFIX=<a Windows Tcl 8.6 or 9>
#	The Tcl is found from its tclConfig.sh as for the Linux build
#	(scripts/lib/windows-tcl.sh cross-builds one); ODBC is Windows' own
#	odbc32, whose import library and headers come with MinGW-w64.
#	PELMARA_MINGW_HOST names another MinGW-w64 target, such as
#	i686-w64-mingw32 for 32-bit Windows.

set(CMAKE_SYSTEM_NAME Windows)
if(NOT PELMARA_MINGW_HOST)
  set(PELMARA_MINGW_HOST x86_64-w64-mingw32)
endif()
if(PELMARA_MINGW_HOST MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

# The POSIX thread model's compilers: C++17's threads and exceptions as the
# Linux build has them.
foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(tool gcc)
  else()
    set(tool g++)
  endif()
  find_program(CMAKE_${lang}_COMPILER NAMES ${PELMARA_MINGW_HOST}-${tool}-posix
               ${PELMARA_MINGW_HOST}-${tool} REQUIRED)
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${PELMARA_MINGW_HOST}-windres)

# Libraries and headers of the target only from MinGW-w64's own folder;
# programs (sh, the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PELMARA_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
