# Publisher signatures and https end to end, with patchbay-server keygen, sign
# and --cert/--key, and certificates made by the openssl command.
pb_add_test(signature_e2e_tests
  SOURCES SignatureE2ETest.cpp Tools.cpp
  LIBS pb_test_workstation)
add_dependencies(signature_e2e_tests patchbay-server)
