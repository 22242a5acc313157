# Installation: libmorvex (shared, with its soname, and static), the public
# headers, the programs that this build has, the installation home, a
# pkg-config file and a CMake package. Included after every subdirectory so
# that all targets are known; a program added later is installed as soon as
# its target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
find_package(Threads REQUIRED)

set(MORVEX_INSTALL_HOMEDIR ${CMAKE_INSTALL_DATADIR}/morvex CACHE STRING
  "Directory of the installed home (TUMBIX_HOME), relative to the prefix")
set(MORVEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Morvex)
set(MORVEX_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Libraries and headers. Without public headers the installed targets name
# no include directory, so that a program finding the package is not sent
# to a directory that does not exist.
file(GLOB_RECURSE morvex_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/morvex/*)
set(morvex_install_includes "")
if(morvex_public_headers)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/morvex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(morvex_install_includes INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
# The static library is C++ inside: a C program linked with it needs the C++
# runtime the library was built with.
set(morvex_cxx_runtime "")
foreach(runtime stdc++ c++)
  if(runtime IN_LIST CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
    set(morvex_cxx_runtime ${runtime})
    break()
  endif()
endforeach()
if(morvex_cxx_runtime)
  target_link_libraries(morvex_static INTERFACE $<INSTALL_INTERFACE:${morvex_cxx_runtime}>)
endif()
# A sanitized library's programs link its sanitizer runtimes; clang's C++
# half of them needs the C++ runtime in the program itself, shared library
# or not (cmake/MorvexWarnings.cmake).
set(morvex_sanitize_cxx_runtime "")
if(MORVEX_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND morvex_cxx_runtime)
  set(morvex_sanitize_cxx_runtime ${morvex_cxx_runtime})
endif()
if(MORVEX_SANITIZE)
  foreach(lib morvex morvex_static)
    target_link_options(${lib} INTERFACE $<INSTALL_INTERFACE:${MORVEX_SANITIZE_LINK_FLAGS}>)
    if(morvex_sanitize_cxx_runtime)
      target_link_libraries(${lib} INTERFACE $<INSTALL_INTERFACE:${morvex_sanitize_cxx_runtime}>)
    endif()
  endforeach()
endif()
install(TARGETS morvex morvex_static EXPORT MorvexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ${morvex_install_includes})

# Programs, each only when its target exists. Those linked with the shared
# library find it next to themselves, wherever the prefix is.
file(RELATIVE_PATH morvex_bin_to_lib
  /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(morvex_installed_programs "")
foreach(program pagegate cgigate brokergate lsnrsetup linkcheck evcolladm)
  if(NOT TARGET ${program})
    continue()
  endif()
  get_target_property(type ${program} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${morvex_bin_to_lib}")
    list(APPEND morvex_installed_programs ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>)
  else()
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    list(APPEND morvex_installed_programs ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${program}>)
  endif()
  install(TARGETS ${program}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endforeach()

# The installation home as the build assembled it: whatever the generators
# put there is installed with it.
# Test programs built into the home (bin/*test*, and the stand-in database
# server bin/tumbix) stay out, and so do trace collection's administration
# files, installed below.
install(DIRECTORY ${MORVEX_HOME}/ DESTINATION ${MORVEX_INSTALL_HOMEDIR}
  REGEX "/bin/[^/]*test[^/]*$" EXCLUDE
  REGEX "/bin/tumbix$" EXCLUDE
  REGEX "/evcoll/admin/[^/]*\\.dat$" EXCLUDE)
# Trace collection's administration files hold what the installation's
# running programs registered: an install over an installation keeps those
# that are there, as evcolladm does (cmake/MorvexInstallEvcoll.cmake).
install(CODE "
  set(MORVEX_EVCOLL_BUILT [[${MORVEX_HOME}/evcoll/admin]])
  set(MORVEX_EVCOLL_HOMEDIR [[${MORVEX_INSTALL_HOMEDIR}]])
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MorvexInstallEvcoll.cmake)
# The network administration directory is where a site puts its parameter
# files; it exists in every installed home even while no data ships there.
install(DIRECTORY DESTINATION ${MORVEX_INSTALL_HOMEDIR}/network/admin)

# The installed binaries learn their home only now, when the prefix is
# certain (tools/homestamp).
install(CODE "
  set(MORVEX_STAMP_TOOL [[$<TARGET_FILE:homestamp>]])
  set(MORVEX_STAMP_HOMEDIR [[${MORVEX_INSTALL_HOMEDIR}]])
  set(MORVEX_STAMP_LIBRARIES [[${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:morvex>;${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:morvex_static>]])
  set(MORVEX_STAMP_PROGRAMS [[${morvex_installed_programs}]])
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MorvexStampHome.cmake)

# pkg-config. The prefix is found from the file's own place, so the file is
# right for whatever prefix the install was given.
function(morvex_pc_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(RELATIVE_PATH morvex_pc_to_prefix /${MORVEX_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" morvex_pc_to_prefix "${morvex_pc_to_prefix}")
morvex_pc_dir(MORVEX_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
morvex_pc_dir(MORVEX_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
morvex_pc_dir(MORVEX_PC_HOME ${MORVEX_INSTALL_HOMEDIR})
set(MORVEX_PC_PREFIX "\${pcfiledir}/${morvex_pc_to_prefix}")
set(MORVEX_PC_CFLAGS "")
if(morvex_public_headers)
  set(MORVEX_PC_CFLAGS "-I\${includedir}")
endif()
set(MORVEX_PC_LIBS "")
if(MORVEX_SANITIZE)
  list(JOIN MORVEX_SANITIZE_LINK_FLAGS " " MORVEX_PC_LIBS)
  if(morvex_sanitize_cxx_runtime)
    string(APPEND MORVEX_PC_LIBS " -l${morvex_sanitize_cxx_runtime}")
  endif()
endif()
# What the static library needs beyond libcrypto: the C++ runtime, threads,
# dynamic loading and the mathematics library.
set(MORVEX_PC_LIBS_PRIVATE "")
if(morvex_cxx_runtime)
  string(APPEND MORVEX_PC_LIBS_PRIVATE " -l${morvex_cxx_runtime}")
endif()
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND MORVEX_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
endif()
foreach(lib ${CMAKE_DL_LIBS} m)
  string(APPEND MORVEX_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
string(STRIP "${MORVEX_PC_LIBS_PRIVATE}" MORVEX_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvex.pc.in ${PROJECT_BINARY_DIR}/morvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvex.pc DESTINATION ${MORVEX_INSTALL_PKGCONFIGDIR})

# The CMake package: find_package(Morvex) gives Morvex::morvex and
# Morvex::morvex_static, and Morvex_HOME names the installed home.
install(EXPORT MorvexTargets NAMESPACE Morvex:: DESTINATION ${MORVEX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MorvexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MorvexConfig.cmake
  INSTALL_DESTINATION ${MORVEX_INSTALL_CMAKEDIR}
  PATH_VARS MORVEX_INSTALL_HOMEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MorvexConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MorvexConfig.cmake ${PROJECT_BINARY_DIR}/MorvexConfigVersion.cmake
  DESTINATION ${MORVEX_INSTALL_CMAKEDIR})
