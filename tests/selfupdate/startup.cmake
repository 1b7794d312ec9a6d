# Start-up sequence, self-update and the KORDUV check, in the core.
pb_add_test(startup_tests
  SOURCES StartUpTest.cpp KorduvTest.cpp VersionedProgram.cpp
  LIBS pb_test_workstation)
add_dependencies(startup_tests patchbay-server)
