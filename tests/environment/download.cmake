pb_add_test(download_tests SOURCES DownloadTest.cpp)
