# morvex-uninstalled.pc: pkg-config for the build tree, with the same
# libraries as the installed morvex.pc (cmake/MorvexInstall.cmake computes
# them). The library's directory is known only at generation time.
set(MORVEX_UNINSTALLED_LIBDIR "$<TARGET_FILE_DIR:morvex>")
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvex-uninstalled.pc.in
  ${PROJECT_BINARY_DIR}/morvex-uninstalled.pc.configured @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/morvex-uninstalled.pc
  INPUT ${PROJECT_BINARY_DIR}/morvex-uninstalled.pc.configured)
