# Start-up sequence, self-update and the KORDUV check, in the core.
pb_add_test(startup_tests
  SOURCES StartUpTest.cpp KorduvTest.cpp VersionedProgram.cpp Package.cpp
  LIBS pb_fixture PkgConfig::LIBZIP)
add_dependencies(startup_tests patchbay-server)
