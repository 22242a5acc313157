# Run by cmake --install: installs trace collection's administration files
# (collect.dat, facility.dat, regid.dat, as the build made them empty) into
# the installed home's evcoll/admin, each only where the home has none yet.
# A file that is there holds the facilities and collections that the
# installation's running programs registered: installing again over the
# installation (an upgrade) keeps it as it is, as evcolladm does. An empty
# file was never made whole and is installed again.
#
# The files are shared by every program of the installation, whoever runs
# it: read and write for everyone, as the library makes them.
#
# Inputs (set by install(CODE) before this script): MORVEX_EVCOLL_BUILT, the
# build's folder of the files; MORVEX_EVCOLL_HOMEDIR, the installed home,
# relative to the prefix or absolute. Under DESTDIR the staged copy is the
# one looked at (file(INSTALL) puts DESTDIR before its destination itself).
set(dir "${MORVEX_EVCOLL_HOMEDIR}/evcoll/admin")
if(NOT IS_ABSOLUTE "${dir}")
  set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
endif()

file(GLOB built "${MORVEX_EVCOLL_BUILT}/*.dat")
list(SORT built)
foreach(file ${built})
  get_filename_component(name "${file}" NAME)
  set(installed "$ENV{DESTDIR}${dir}/${name}")
  set(size 0)
  if(EXISTS "${installed}" AND NOT IS_DIRECTORY "${installed}")
    file(SIZE "${installed}" size)
  endif()
  if(IS_DIRECTORY "${installed}")
    message(WARNING "${installed} is a folder where trace collection's file belongs: left as it is")
  elseif(size GREATER 0)
    message(STATUS "Kept: ${installed} (it holds the installation's registrations)")
  else()
    file(INSTALL "${file}" DESTINATION "${dir}"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE WORLD_READ WORLD_WRITE)
  endif()
endforeach()
