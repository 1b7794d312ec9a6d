pb_add_test(e2e_tests
  SOURCES PatchbayctlTest.cpp CtlRun.cpp ../discovery/Workstation.cpp ../install/TestZip.cpp
  LIBS pb_fixture PkgConfig::LIBZIP nlohmann_json::nlohmann_json)
add_dependencies(e2e_tests patchbayctl patchbay-server)
