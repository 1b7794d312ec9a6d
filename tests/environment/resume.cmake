pb_add_test(resume_tests SOURCES ResumeTest.cpp LIBS PkgConfig::SODIUM)
