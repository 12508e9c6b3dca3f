# Lays out the Windows package's folder: the program stripped of its
# debugging sections, and the texts with CR LF line ends, as Notepad and
# every Windows editor expect them.
# cmake -DSOURCE=<repository> -DPROGRAM=<linemend.exe> -DSTRIP=<strip> -DSTAGE=<folder> -P package.cmake
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
execute_process(COMMAND ${STRIP} --strip-all -o ${STAGE}/linemend.exe ${PROGRAM}
                RESULT_VARIABLE stripped)
if(NOT stripped EQUAL 0)
  message(FATAL_ERROR "cannot strip ${PROGRAM}")
endif()
function(windows_text from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${STAGE}/${to} "${text}")
endfunction()
# The README written for Windows users, not the source's: how to start the
# program there, what each error means and what to do, in plain ASCII.
windows_text(${SOURCE}/windows/readme.txt README.txt)
windows_text(${SOURCE}/LICENSE LICENSE.txt)
