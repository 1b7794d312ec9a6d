# Every executable carries the project's four-part version: on Linux in an ELF
# note of our own (section .note.patchbay.version), on Windows in its version
# resource; readFileVersion reads it back.
set(PATCHBAY_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/version_note.cpp)
configure_file(${CMAKE_SOURCE_DIR}/cmake/version_note.cpp.in ${PATCHBAY_VERSION_SOURCE} @ONLY)
if(WIN32)
  enable_language(RC)
  set(PATCHBAY_VERSION_RESOURCE ${CMAKE_BINARY_DIR}/generated/version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${PATCHBAY_VERSION_RESOURCE} @ONLY)
endif()

function(patchbay_embed_version target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PATCHBAY_VERSION_RESOURCE})
  else()
    target_sources(${target} PRIVATE ${PATCHBAY_VERSION_SOURCE})
  endif()
endfunction()
