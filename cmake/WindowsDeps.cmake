# The Windows build's dependencies: static libraries from the prefix that
# scripts/windows-deps fills, and Debian's header-only libraries (staged into the
# build folder, so no other host header reaches the cross compiler). The targets
# carry the names the Linux build gets from pkg-config and find_package, so the
# targets that link them read the same on both systems.
set(_prefix ${PATCHBAY_WIN_PREFIX})
if(NOT EXISTS ${_prefix}/lib/libsqlcipher.a)
  message(FATAL_ERROR "No Windows libraries in ${_prefix}: run scripts/windows-deps first")
endif()

set(PKG_CONFIG_FOUND TRUE)
find_package(Threads REQUIRED)
find_package(pugixml REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED) # libzip's config names ZLIB::ZLIB
find_package(libzip REQUIRED)

add_library(PkgConfig::SQLCIPHER INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::SQLCIPHER INTERFACE ${_prefix}/include/sqlcipher)
target_link_libraries(PkgConfig::SQLCIPHER INTERFACE ${_prefix}/lib/libsqlcipher.a
                      ${_prefix}/lib/libtomcrypt.a Threads::Threads)

add_library(PkgConfig::SODIUM INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::SODIUM INTERFACE ${_prefix}/include)
target_link_libraries(PkgConfig::SODIUM INTERFACE ${_prefix}/lib/libsodium.a)
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)

add_library(PkgConfig::LIBZIP INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip bcrypt)

# Header-only libraries from Debian's packages.
set(_staged ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_staged})
foreach(_entry nlohmann CLI httplib.h)
  if(NOT EXISTS ${_staged}/${_entry})
    file(CREATE_LINK /usr/include/${_entry} ${_staged}/${_entry} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_staged})
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_staged})
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${_staged})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)
