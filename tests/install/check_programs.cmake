# Installs the build into a scratch prefix and checks what an administrator
# meets there: every program of the installation in bin/ (the cartridge in
# lib/), runnable; trace collection's administration files shared by every
# user; and a program run by a user who does not own the installation
# starting trace collection in the installed home; installing again over
# the installation keeps the facilities its programs registered.
#
# Inputs: BUILD_DIR, WORK (scratch directory), SOURCE_DIR, CC, PKG_CONFIG, PROGRAMS (the
# programs expected in bin/), MODULES (the shared objects expected in lib/).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_steps.cmake)

foreach(var BUILD_DIR WORK SOURCE_DIR CC PKG_CONFIG PROGRAMS)
  if(NOT ${var})
    fail("${var} not given")
  endif()
endforeach()
foreach(var TUMBIX_HOME EPC_COL EPC_FAC EPC_REGID EPC_DISABLED)
  unset(ENV{${var}})
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Another user must reach the prefix: every directory on the way is open
# to all, as an installation's are.
file(CHMOD ${WORK} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(prefix ${WORK}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The programs and the cartridge.
foreach(program ${PROGRAMS})
  if(NOT EXISTS ${prefix}/bin/${program} OR IS_DIRECTORY ${prefix}/bin/${program})
    file(GLOB there ${prefix}/bin/*)
    fail("${program} is not installed in bin/ (there: ${there})")
  endif()
endforeach()
foreach(module ${MODULES})
  file(GLOB found ${prefix}/lib*/${module})
  if(NOT found)
    fail("${module} is not installed in lib/")
  endif()
endforeach()

# Each program an administrator runs by hand says its usage when asked and
# refuses a switch it does not know with status 2, touching nothing
# (linkcheck too, which otherwise ends with 0 whatever it is given: that it
# runs is its answer). cgigate is left out: a CGI program's arguments come
# from the request.
foreach(program pagegate lsnrsetup evcolladm linkcheck)
  execute_process(COMMAND ${prefix}/bin/${program} --help WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: ${program}")
    fail("${program} --help: status ${rc}, output:\n${out}\n${err}")
  endif()
  execute_process(COMMAND ${prefix}/bin/${program} --no-such-switch WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc EQUAL 2)
    fail("${program} --no-such-switch: status ${rc}, expected 2:\n${out}\n${err}")
  endif()
  if(NOT err MATCHES "unknown switch --no-such-switch\nusage: ${program}")
    fail("${program} --no-such-switch says:\n${out}\n${err}")
  endif()
endforeach()
file(GLOB strays ${WORK}/-* ${WORK}/listener.zel)
if(strays)
  fail("asking for usage left files behind: ${strays}")
endif()

# The administration files: read and write for everyone.
file(GLOB admin_files ${prefix}/share/morvex/evcoll/admin/*.dat)
list(LENGTH admin_files n)
if(NOT n EQUAL 3)
  fail("expected three trace collection administration files, found: ${admin_files}")
endif()
function(check_admin_modes when)
  foreach(file ${admin_files})
    run("stat" stat -c %a ${file})
    string(STRIP "${run_output}" mode)
    if(NOT mode STREQUAL "666")
      fail("${file} has mode ${mode} ${when}, expected 666")
    endif()
  endforeach()
endfunction()
check_admin_modes("once installed")

# A program of a user who does not own the installation starts trace
# collection there. Run as root, the test runs it as "daemon".
file(GLOB_RECURSE pc_file ${prefix}/*/morvex.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
unset(ENV{PKG_CONFIG_LIBDIR})
run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir morvex)
string(STRIP "${run_output}" libdir)
run("pkg-config --cflags" ${PKG_CONFIG} --cflags morvex)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
run("pkg-config --libs" ${PKG_CONFIG} --libs morvex)
separate_arguments(libs UNIX_COMMAND "${run_output}")
run("collection program build" ${CC} -std=c11 ${cflags}
    ${SOURCE_DIR}/tests/install/outside/collect.c -o ${WORK}/collect
    ${libs} -Wl,-rpath,${libdir})
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_other "")
if(uid STREQUAL "0")
  find_program(SETPRIV setpriv)
  if(NOT SETPRIV)
    fail("setpriv is needed to run a program as another user")
  endif()
  set(as_other ${SETPRIV} --reuid=daemon --regid=daemon --clear-groups)
endif()
run("trace collection started by another user" ${as_other} ${WORK}/collect)
if(NOT run_output MATCHES "init=0\ndrop=0")
  fail("trace collection did not start:\n${run_output}")
endif()

# Installing again over the installation (an upgrade) while a program has a
# facility registered there: the administration files stay as they are,
# registration included, and trace collection still starts.
set(admin_dir ${prefix}/share/morvex/evcoll/admin)
file(SHA256 ${admin_dir}/facility.dat before_registering)
run("a facility registered by another user" ${as_other} ${WORK}/collect keep)
if(NOT run_output STREQUAL "init=0\n")
  fail("the facility was not registered:\n${run_output}")
endif()
set(registered "")
foreach(file ${admin_files})
  file(SHA256 ${file} sum)
  list(APPEND registered ${sum})
endforeach()
file(SHA256 ${admin_dir}/facility.dat sum)
if(sum STREQUAL before_registering)
  fail("registering a facility left facility.dat as it was")
endif()
run("cmake --install again" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(install_output "${run_output}")
foreach(file ${admin_files})
  list(POP_FRONT registered before)
  file(SHA256 ${file} sum)
  if(NOT sum STREQUAL before)
    fail("installing again changed ${file}, which held the registrations")
  endif()
endforeach()
check_admin_modes("after installing again")
if(NOT install_output MATCHES "Kept: [^\n]*/evcoll/admin/facility\\.dat")
  fail("installing again does not say that it kept facility.dat:\n${install_output}")
endif()
run("trace collection after installing again" ${as_other} ${WORK}/collect)
if(NOT run_output MATCHES "init=0\ndrop=0")
  fail("trace collection did not start after installing again:\n${run_output}")
endif()
