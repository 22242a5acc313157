# Compile options shared by every target of the project.
add_library(morvex_options INTERFACE)
target_compile_options(morvex_options INTERFACE -Wall -Wextra)
if(MORVEX_WERROR)
  target_compile_options(morvex_options INTERFACE -Werror)
endif()
# A sanitized library needs the sanitizer runtimes in every program that
# links it, installed or not (see cmake/MorvexInstall.cmake).
set(MORVEX_SANITIZE_FLAGS -fsanitize=address,undefined)
# What a program that links the installed sanitized library passes to its
# link. Clang puts the C++ half of its UndefinedBehaviorSanitizer runtime
# (the handlers of the function-type and dynamic-type checks that the
# library's C++ was built with) only into programs it links as C++: a C
# program has to ask for it, and for the C++ runtime that half calls into
# (cmake/MorvexInstall.cmake adds that). GCC's runtime is one shared library.
set(MORVEX_SANITIZE_LINK_FLAGS ${MORVEX_SANITIZE_FLAGS})
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND MORVEX_SANITIZE_LINK_FLAGS -fsanitize-link-c++-runtime)
endif()
if(MORVEX_SANITIZE)
  target_compile_options(morvex_options INTERFACE
    ${MORVEX_SANITIZE_FLAGS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(morvex_options INTERFACE ${MORVEX_SANITIZE_FLAGS})
endif()
# ThreadSanitizer (the tsan preset) judges the code that threads reach after
# start-up; it cannot be combined with AddressSanitizer, so the two options
# exclude each other.
option(MORVEX_TSAN "Build with ThreadSanitizer" OFF)
if(MORVEX_TSAN)
  if(MORVEX_SANITIZE)
    message(FATAL_ERROR "MORVEX_TSAN and MORVEX_SANITIZE exclude each other")
  endif()
  target_compile_options(morvex_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(morvex_options INTERFACE -fsanitize=thread)
endif()
