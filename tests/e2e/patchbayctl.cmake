pb_add_test(e2e_tests
  SOURCES PatchbayctlTest.cpp CtlRun.cpp
  LIBS pb_test_workstation nlohmann_json::nlohmann_json)
add_dependencies(e2e_tests patchbayctl patchbay-server)
