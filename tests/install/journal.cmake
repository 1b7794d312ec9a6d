pb_add_test(journal_tests SOURCES JournalTest.cpp)
