pb_add_test(identity_tests SOURCES IdentityTest.cpp)
# The version every executable carries, to compare what LeggiVersione reads.
target_compile_definitions(identity_tests PRIVATE PB_PROJECT_VERSION="${PROJECT_VERSION}")
if(TARGET patchbay)
  add_dependencies(identity_tests patchbay)
endif()
