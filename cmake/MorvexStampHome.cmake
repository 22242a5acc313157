# Run by cmake --install once the libraries and programs are copied: writes
# the installed home into them. The home is the one of this install's prefix
# (without DESTDIR, which only stages the files); the files written are the
# copies under DESTDIR. Each library must hold the home's slot; a program
# holds one only when it is linked with the static library.
function(morvex_under_prefix out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

function(morvex_stamp home option files)
  set(installed "")
  foreach(file ${files})
    morvex_under_prefix(path ${file})
    list(APPEND installed "$ENV{DESTDIR}${path}")
  endforeach()
  if(installed)
    execute_process(COMMAND ${MORVEX_STAMP_TOOL} ${option} ${home} ${installed}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "The installed home could not be written into ${installed}")
    endif()
  endif()
endfunction()

morvex_under_prefix(home "${MORVEX_STAMP_HOMEDIR}")
morvex_stamp("${home}" "" "${MORVEX_STAMP_LIBRARIES}")
morvex_stamp("${home}" --if-present "${MORVEX_STAMP_PROGRAMS}")
