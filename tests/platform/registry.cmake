pb_add_test(registry_tests SOURCES RegistryTest.cpp)
