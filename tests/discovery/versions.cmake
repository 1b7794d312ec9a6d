pb_add_test(versions_tests SOURCES VersionsTest.cpp)
