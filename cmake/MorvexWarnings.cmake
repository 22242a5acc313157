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
