pb_add_test(paths_tests SOURCES PathsTest.cpp)
