# Every executable carries the project's four-part version in an ELF note of
# our own (section .note.patchbay.version), read back by LeggiVersione.
set(PATCHBAY_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/version_note.cpp)
configure_file(${CMAKE_SOURCE_DIR}/cmake/version_note.cpp.in ${PATCHBAY_VERSION_SOURCE} @ONLY)

function(patchbay_embed_version target)
  if(NOT WIN32)
    target_sources(${target} PRIVATE ${PATCHBAY_VERSION_SOURCE})
  endif()
endfunction()
