pb_add_test(extract_tests
  SOURCES ExtractTest.cpp StagedInstallTest.cpp SfxIniTest.cpp
  LIBS pb_test_workstation)
