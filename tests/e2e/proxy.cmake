# The check and the downloads through a real proxy program (tinyproxy) on
# 127.0.0.1, for http and https (certificates made by the openssl command).
pb_add_test(proxy_tests
  SOURCES ProxyTest.cpp Tools.cpp
  LIBS pb_test_workstation)
add_dependencies(proxy_tests patchbay-server)
