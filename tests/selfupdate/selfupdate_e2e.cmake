# The self-update end to end with the built tray program, UPDATEME.EXE and
# patchbay-server (the tray program needs Qt).
if(TARGET patchbay)
  pb_add_test(selfupdate_e2e_tests
    SOURCES SelfUpdateEndToEndTest.cpp VersionedProgram.cpp
    LIBS pb_test_workstation)
  add_dependencies(selfupdate_e2e_tests patchbay updateme patchbay-server)
endif()
