# Compile options shared by every target of the project.
add_library(morvex_options INTERFACE)
target_compile_options(morvex_options INTERFACE -Wall -Wextra)
if(MORVEX_WERROR)
  target_compile_options(morvex_options INTERFACE -Werror)
endif()
# A sanitized library needs the sanitizer runtimes in every program that
# links it, installed or not (see cmake/MorvexInstall.cmake).
set(MORVEX_SANITIZE_FLAGS -fsanitize=address,undefined)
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
