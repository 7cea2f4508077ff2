# gzip-doc.cmake --
#
#	Writes a document of the Debian package compressed as Debian wants it,
#	gzip -9n (no name, no time stamp, so the same input gives the same
#	bytes). Run at build time:
#
#	cmake -DIN=file -DOUT=file.gz [-DMAN_SECTION=3tcl] -P gzip-doc.cmake
#
#	With MAN_SECTION, IN is a manual page whose .TH line names section n:
#	the copy names MAN_SECTION instead, the section that Debian gives the
#	manual pages of Tcl packages.

file(READ "${IN}" text)
if(DEFINED MAN_SECTION)
  string(REGEX REPLACE "(^|\n)(\\.TH [^ \n]+) n " "\\1\\2 ${MAN_SECTION} " text "${text}")
  if(NOT text MATCHES "(^|\n)\\.TH [^ \n]+ ${MAN_SECTION} ")
    message(FATAL_ERROR "${IN}: no .TH line of section n to make section ${MAN_SECTION} of")
  endif()
endif()
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUT}.plain" "${text}")
execute_process(COMMAND gzip -9n -c "${OUT}.plain" OUTPUT_FILE "${OUT}" RESULT_VARIABLE failed)
file(REMOVE "${OUT}.plain")
if(failed)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "gzip -9n of ${IN} failed: ${failed}")
endif()
