pb_add_test(install_tests
  SOURCES InstallationTest.cpp
  LIBS pb_test_workstation)
