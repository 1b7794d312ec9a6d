pb_add_test(signature_tests SOURCES SignatureTest.cpp LIBS PkgConfig::SODIUM)
