# Compile options shared by every target of the project.
add_library(morvex_options INTERFACE)
target_compile_options(morvex_options INTERFACE -Wall -Wextra)
if(MORVEX_WERROR)
  target_compile_options(morvex_options INTERFACE -Werror)
endif()
if(MORVEX_SANITIZE)
  target_compile_options(morvex_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(morvex_options INTERFACE -fsanitize=address,undefined)
endif()
