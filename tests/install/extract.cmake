pb_add_test(extract_tests
  SOURCES ExtractTest.cpp StagedInstallTest.cpp SfxIniTest.cpp TestZip.cpp
  LIBS PkgConfig::LIBZIP)
