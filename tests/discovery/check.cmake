pb_add_test(check_tests
  SOURCES CheckTest.cpp ListActionsTest.cpp
  LIBS pb_test_workstation)
pb_add_test(reach_tests
  SOURCES ReachTest.cpp
  LIBS pb_test_workstation)
