# Installs the build into a scratch prefix, then builds a program outside the
# tree against it twice, with pkg-config and with find_package(Morvex), each
# linked with the shared and with the static library. Every program must
# settle on the installed home with TUMBIX_HOME unset, boot the language data
# from it and read a message text from its message files; with TUMBIX_HOME
# set the variable wins. The example programs and a C program of the handle
# interface that includes <morvex/handle.h> alone are built the same ways
# and run against the stand-in database server.
#
# What it compares against is taken from the build as it stands (the files
# of the build's home, the public headers of the source tree), so that new
# data and new headers are checked without changing this script.
#
# Inputs: BUILD_DIR, HOME_DIR (the build's home), WORK (scratch directory),
# SOURCE_DIR, CC, CXX, GENERATOR, PKG_CONFIG, READELF, HOMESTAMP, and
# MORVEX_VERSION (the shared library's full version).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_steps.cmake)

foreach(var BUILD_DIR HOME_DIR WORK SOURCE_DIR CC CXX GENERATOR READELF HOMESTAMP MORVEX_VERSION)
  if(NOT ${var})
    fail("${var} not given")
  endif()
endforeach()
if(NOT PKG_CONFIG)
  fail("pkg-config is needed to check the installed morvex.pc")
endif()

# Nothing from the caller's environment may point the programs at a home,
# at language data or at another server, nor the compilers at headers or
# libraries elsewhere.
foreach(var TUMBIX_HOME ZEL_NLS33 ZEL_NLS_PROFILE33 NLS_LANG TWO_TASK TUMBIX_STANDIN PKG_CONFIG_LIBDIR
            PKG_CONFIG_DISABLE_UNINSTALLED CMAKE_PREFIX_PATH
            CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH LIBRARY_PATH)
  unset(ENV{${var}})
endforeach()

# The build's home as it is before installing. A file that appears or goes
# while the check runs (a scratch file of another test) is not held against
# the install.
file(GLOB_RECURSE home_files LIST_DIRECTORIES false RELATIVE ${HOME_DIR} ${HOME_DIR}/*)
# Test programs, and the stand-in database server bin/tumbix, are not installed.
list(FILTER home_files EXCLUDE REGEX "^bin/([^/]*test|tumbix$)")
if(NOT home_files)
  fail("the build's home ${HOME_DIR} is empty")
endif()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
file(MAKE_DIRECTORY ${WORK})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# What the package files say about the installation.
file(GLOB_RECURSE pc_files ${prefix}/*/morvex.pc)
list(LENGTH pc_files n)
if(NOT n EQUAL 1)
  fail("expected one installed morvex.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir morvex)
string(STRIP "${run_output}" libdir)
run("pkg-config home" ${PKG_CONFIG} --variable=home morvex)
string(STRIP "${run_output}" pc_home)
file(REAL_PATH ${libdir} libdir)
file(REAL_PATH ${pc_home} pc_home)
file(REAL_PATH ${prefix} real_prefix)
if(NOT libdir MATCHES "^${real_prefix}/" OR NOT pc_home MATCHES "^${real_prefix}/")
  fail("morvex.pc does not point into the prefix: libdir ${libdir}, home ${pc_home}")
endif()

# The libraries: a versioned shared library under its soname, and the
# static one.
foreach(file libmorvex.so.0 libmorvex.a)
  if(NOT EXISTS ${libdir}/${file})
    fail("${libdir}/${file} not installed")
  endif()
endforeach()
run("readelf" ${READELF} -d ${libdir}/libmorvex.so)
if(NOT run_output MATCHES "SONAME[^\n]*\\[libmorvex\\.so\\.0\\]")
  fail("libmorvex.so has no soname libmorvex.so.0:\n${run_output}")
endif()

# Every installed binary that holds the installed-home slot has the installed
# home written in it; the libraries must hold one, a program holds one when
# it is linked with the static library.
file(GLOB installed_binaries LIST_DIRECTORIES false ${libdir}/* ${prefix}/bin/*)
set(stamped "")
foreach(binary ${installed_binaries})
  if(IS_SYMLINK ${binary})
    continue()
  endif()
  file(STRINGS ${binary} slots REGEX "^MORVEX-INSTALLED-HOME:")
  foreach(slot ${slots})
    string(REGEX REPLACE "^MORVEX-INSTALLED-HOME:" "" slot_home "${slot}")
    if(IS_DIRECTORY "${slot_home}")
      file(REAL_PATH ${slot_home} slot_home)
    endif()
    if(NOT slot_home STREQUAL pc_home)
      fail("${binary} holds the installed home \"${slot_home}\", expected ${pc_home}")
    endif()
  endforeach()
  if(slots)
    get_filename_component(name ${binary} NAME)
    list(APPEND stamped ${name})
  endif()
endforeach()
foreach(library libmorvex.so.${MORVEX_VERSION} libmorvex.a)
  if(NOT library IN_LIST stamped)
    fail("${library} holds no installed home (stamped: ${stamped})")
  endif()
endforeach()

# Every file of the build's home is in the installed home, and so is the
# network administration directory.
foreach(file ${home_files})
  if(NOT EXISTS ${pc_home}/${file} AND EXISTS ${HOME_DIR}/${file})
    fail("${file} of the build's home is not in the installed home ${pc_home}")
  endif()
endforeach()
if(EXISTS ${HOME_DIR}/bin/tumbix AND EXISTS ${pc_home}/bin/tumbix)
  fail("the stand-in database server bin/tumbix was installed")
endif()
if(NOT IS_DIRECTORY ${pc_home}/network/admin)
  fail("the installed home has no network administration directory")
endif()

# Every public header there is, and each compiles on its own with nothing
# but what pkg-config gives: an installed header cannot reach into the
# source tree.
run("pkg-config --cflags" ${PKG_CONFIG} --cflags morvex)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/include ${SOURCE_DIR}/include/morvex/*)
set(header_sources "")
foreach(header ${headers})
  if(NOT EXISTS ${prefix}/include/${header})
    fail("public header ${header} not installed")
  endif()
  if(header MATCHES "\\.(h|hpp)$")
    string(MAKE_C_IDENTIFIER ${header} name)
    file(WRITE ${WORK}/headers/${name}.cpp "#include <${header}>\n")
    list(APPEND header_sources ${WORK}/headers/${name}.cpp)
  endif()
endforeach()
if(header_sources)
  run("installed headers on their own" ${CXX} -std=c++20 -fsyntax-only ${cflags} ${header_sources})
endif()
# The handle interface's header is a C program's whole view of it: it
# compiles as C99, C11 and C++, without a warning.
set(strict -Wall -Wextra -pedantic -Werror)
file(WRITE ${WORK}/headers/handle_alone.c "#include <morvex/handle.h>\n")
file(WRITE ${WORK}/headers/handle_alone.cpp "#include <morvex/handle.h>\n")
foreach(std c99 c11)
  run("morvex/handle.h as ${std}" ${CC} -std=${std} ${strict} -fsyntax-only ${cflags}
      ${WORK}/headers/handle_alone.c)
endforeach()
run("morvex/handle.h as C++" ${CXX} -std=c++20 ${strict} -fsyntax-only ${cflags}
    ${WORK}/headers/handle_alone.cpp)

# The message the programs read: number 30 of the error manager's American
# file, whose text the source gives.
file(STRINGS ${SOURCE_DIR}/data/mesg/dadozid/lemus.msg line REGEX "^0*30, ")
if(NOT line MATCHES "\"(.*)\"")
  fail("message 30 not found in data/mesg/dadozid/lemus.msg")
endif()
set(message_text "${CMAKE_MATCH_1}")

# The outside program with pkg-config. A static link asks for the archive by
# name and takes the rest of what pkg-config --static lists.
set(outside ${SOURCE_DIR}/tests/install/outside)
run("pkg-config --libs" ${PKG_CONFIG} --libs morvex)
separate_arguments(libs UNIX_COMMAND "${run_output}")
run("pkg-config --static --libs" ${PKG_CONFIG} --static --libs morvex)
separate_arguments(static_libs UNIX_COMMAND "${run_output}")
list(TRANSFORM static_libs REPLACE "^-lmorvex$" "-Wl,-Bstatic;-lmorvex;-Wl,-Bdynamic")
run("pkg-config shared build" ${CC} -std=c11 ${cflags} ${outside}/outside.c
    -o ${WORK}/pc_shared ${libs} -Wl,-rpath,${libdir})
run("pkg-config static build" ${CC} -std=c11 ${cflags} ${outside}/outside.c
    -o ${WORK}/pc_static ${static_libs})
# The handle interface's program, in C99 and without a warning.
run("pkg-config shared build of handle_session" ${CC} -std=c99 ${strict} ${cflags}
    ${outside}/handle_session.c -o ${WORK}/pc_handle_session_shared ${libs} -Wl,-rpath,${libdir})
run("pkg-config static build of handle_session" ${CC} -std=c99 ${strict} ${cflags}
    ${outside}/handle_session.c -o ${WORK}/pc_handle_session_static ${static_libs})

# The outside program with find_package.
run("outside configure" ${CMAKE_COMMAND} -S ${outside} -B ${WORK}/cmake -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("outside build" ${CMAKE_COMMAND} --build ${WORK}/cmake)
file(READ ${WORK}/cmake/morvex_home.txt cmake_home)
file(REAL_PATH ${cmake_home} cmake_home)
if(NOT cmake_home STREQUAL pc_home)
  fail("Morvex_HOME ${cmake_home} is not the pkg-config home ${pc_home}")
endif()

# Checks one run's "key=value" lines against the expected values; the
# message must be message_text exactly when the home has message files.
function(expect program output home boot language has_messages)
  foreach(key home boot language message)
    if(NOT output MATCHES "(^|\n)${key}=([^\n]*)")
      fail("${program}: no ${key} line in:\n${output}")
    endif()
    set(got "${CMAKE_MATCH_2}")
    if(key STREQUAL "home" AND EXISTS "${got}")
      file(REAL_PATH ${got} got)
    endif()
    if(key STREQUAL "message")
      if(has_messages AND NOT got STREQUAL message_text)
        fail("${program}: message is \"${got}\", expected \"${message_text}\"")
      elseif(NOT has_messages AND got STREQUAL message_text)
        fail("${program}: message \"${got}\" read from a home without message files")
      endif()
    elseif(NOT "${got}" STREQUAL "${${key}}")
      fail("${program}: ${key} is \"${got}\", expected \"${${key}}\"")
    endif()
  endforeach()
endfunction()

set(other_home ${WORK}/other-home)
file(MAKE_DIRECTORY ${other_home})
file(REAL_PATH ${other_home} other_home)
set(programs ${WORK}/pc_shared ${WORK}/pc_static
             ${WORK}/cmake/outside_shared ${WORK}/cmake/outside_static)
foreach(program ${programs})
  # Linked as its name says.
  run("readelf" ${READELF} -d ${program})
  set(needs_shared FALSE)
  if(run_output MATCHES "NEEDED[^\n]*\\[libmorvex\\.so\\.0\\]")
    set(needs_shared TRUE)
  endif()
  if(program MATCHES "_shared$" AND NOT needs_shared)
    fail("${program} does not load libmorvex.so.0")
  elseif(program MATCHES "_static$" AND run_output MATCHES "libmorvex")
    fail("${program} is not linked with the static library")
  endif()

  # TUMBIX_HOME unset: the installed home, with its language data and
  # message files.
  unset(ENV{TUMBIX_HOME})
  run("${program}" ${program})
  expect(${program} "${run_output}" "${pc_home}" 0 GERMAN TRUE)

  # TUMBIX_HOME set: it wins. A home without language data leaves the
  # built-in fallback, which knows American only, and has no message files.
  set(ENV{TUMBIX_HOME} ${other_home})
  run("${program} with TUMBIX_HOME" ${program})
  expect(${program} "${run_output}" "${other_home}" 22 AMERICAN FALSE)
endforeach()
unset(ENV{TUMBIX_HOME})

# The example programs, built as a newcomer builds them (the examples'
# own CMake project, and pkg-config), log on to the stand-in database
# server and go through their steps. The stand-in is not installed: the
# programs find it in the build's home, and keep its database in a folder
# of their own (a server started by root runs as "daemon", who must own it).
set(examples ${SOURCE_DIR}/examples)
run("examples configure" ${CMAKE_COMMAND} -S ${examples} -B ${WORK}/examples -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("examples build" ${CMAKE_COMMAND} --build ${WORK}/examples)
set(example_programs ${WORK}/examples/cursor_example ${WORK}/examples/handle_example)
foreach(example cursor_example handle_example)
  run("pkg-config build of ${example}" ${CC} -std=c11 ${cflags} ${examples}/${example}.c
      -o ${WORK}/pc_${example} ${libs} -Wl,-rpath,${libdir})
  list(APPEND example_programs ${WORK}/pc_${example})
endforeach()
# The build tree's own pkg-config file serves a program before any install:
# one example linked with the tree's static library, the other with its
# shared one.
set(ENV{PKG_CONFIG_PATH} ${BUILD_DIR})
run("build tree pkg-config --cflags" ${PKG_CONFIG} --cflags morvex)
separate_arguments(tree_cflags UNIX_COMMAND "${run_output}")
run("build tree pkg-config --libs" ${PKG_CONFIG} --libs morvex)
separate_arguments(tree_libs UNIX_COMMAND "${run_output}")
run("build tree pkg-config --static --libs" ${PKG_CONFIG} --static --libs morvex)
separate_arguments(tree_static_libs UNIX_COMMAND "${run_output}")
list(TRANSFORM tree_static_libs REPLACE "^-lmorvex$" "-Wl,-Bstatic;-lmorvex;-Wl,-Bdynamic")
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
if(NOT tree_cflags MATCHES "-I${SOURCE_DIR}/include")
  fail("the build tree's pkg-config file does not name the source headers: ${tree_cflags}")
endif()
run("build tree static build" ${CC} -std=c11 ${tree_cflags} ${examples}/cursor_example.c
    -o ${WORK}/tree_static_cursor_example ${tree_static_libs})
run("build tree shared build" ${CC} -std=c11 ${tree_cflags} ${examples}/handle_example.c
    -o ${WORK}/tree_shared_handle_example ${tree_libs})
run("readelf" ${READELF} -d ${WORK}/tree_static_cursor_example)
if(run_output MATCHES "libmorvex")
  fail("the build tree's static link loads libmorvex:\n${run_output}")
endif()
list(APPEND example_programs ${WORK}/tree_static_cursor_example ${WORK}/tree_shared_handle_example)
if(NOT EXISTS ${HOME_DIR}/bin/tumbix)
  fail("the stand-in database server ${HOME_DIR}/bin/tumbix is not built")
endif()
set(standin ${WORK}/standin)
file(MAKE_DIRECTORY ${standin})
file(CHMOD ${WORK} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  run("chown of the stand-in's folder" chown daemon: ${standin})
endif()
set(ENV{TUMBIX_HOME} ${HOME_DIR})
set(ENV{TUMBIX_STANDIN_DB} ${standin}/site.db)
foreach(program ${example_programs})
  execute_process(COMMAND ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT rc EQUAL 0)
    fail("${program} failed (${rc}):\n${out}\n${err}")
  endif()
  foreach(line "logged on as scott" "row: 1 one" "row: 3 (null)" "fetched 3 rows"
               "expected error 942")
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      fail("${program} did not print \"${line}\":\n${out}")
    endif()
  endforeach()
endforeach()

# The handle interface's program, which includes <morvex/handle.h> alone:
# attach, session begin, the describes and a LOB locator, against a server
# it starts itself and, at protocol level 4, over TCP through a stand-in
# listener started for it.
file(READ ${outside}/handle_session.expected handle_session_expected)
function(expect_handle_session what rc out err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL handle_session_expected)
    fail("${what} (${rc}) printed:\n${out}\n${err}\nexpected:\n${handle_session_expected}")
  endif()
endfunction()
foreach(program pc_handle_session_shared pc_handle_session_static cmake/handle_session)
  execute_process(COMMAND ${WORK}/${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  expect_handle_session(${program} "${rc}" "${out}" "${err}")
endforeach()
set(ENV{TUMBIX_STANDIN} "--level 4")
execute_process(COMMAND bash ${SOURCE_DIR}/tests/install/standin_listener.sh ${HOME_DIR}/bin/tumbix
                        ${WORK}/pc_handle_session_shared
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
unset(ENV{TUMBIX_STANDIN})
expect_handle_session("handle_session through a listener" "${rc}" "${out}" "${err}")
unset(ENV{TUMBIX_HOME})
unset(ENV{TUMBIX_STANDIN_DB})

# homestamp refuses a home that does not fit its slot, leaving the file as it
# was, and a library without a slot.
file(COPY ${libdir}/libmorvex.a DESTINATION ${WORK}/stamp)
file(SHA256 ${WORK}/stamp/libmorvex.a before)
string(REPEAT "h" 1100 long)
execute_process(COMMAND ${HOMESTAMP} /${long} ${WORK}/stamp/libmorvex.a
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
file(SHA256 ${WORK}/stamp/libmorvex.a after)
if(rc EQUAL 0 OR NOT before STREQUAL after)
  fail("homestamp accepted a home longer than its slot")
endif()
execute_process(COMMAND ${HOMESTAMP} /opt/home ${outside}/outside.c
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  fail("homestamp accepted a file without a slot")
endif()

file(REMOVE_RECURSE ${WORK})
