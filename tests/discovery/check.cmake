pb_add_test(check_tests
  SOURCES CheckTest.cpp ListActionsTest.cpp Workstation.cpp
  LIBS pb_fixture)
pb_add_test(reach_tests
  SOURCES ReachTest.cpp Workstation.cpp
  LIBS pb_fixture)
