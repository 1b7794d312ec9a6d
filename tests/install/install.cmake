pb_add_test(install_tests
  SOURCES InstallationTest.cpp TestZip.cpp ../discovery/Workstation.cpp
  LIBS pb_fixture PkgConfig::LIBZIP)
