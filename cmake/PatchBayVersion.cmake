# Every executable carries the project's four-part version: on Linux in an ELF
# note of our own (section .note.patchbay.version), on Windows in its version
# resource; readFileVersion reads it back.
set(PATCHBAY_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/version_note.cpp)
configure_file(${CMAKE_SOURCE_DIR}/cmake/version_note.cpp.in ${PATCHBAY_VERSION_SOURCE} @ONLY)
if(WIN32)
  enable_language(RC)
  set(PATCHBAY_VERSION_RESOURCE ${CMAKE_BINARY_DIR}/generated/version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${PATCHBAY_VERSION_RESOURCE} @ONLY)
  # Every Windows program also carries the one application manifest: runs as the
  # invoking user, common controls 6, aware of each monitor's DPI.
  set(PATCHBAY_MANIFEST_FILE ${CMAKE_BINARY_DIR}/generated/PatchBay.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/PatchBay.manifest.in ${PATCHBAY_MANIFEST_FILE} @ONLY)
  set(PATCHBAY_MANIFEST_RESOURCE ${CMAKE_BINARY_DIR}/generated/manifest.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/manifest.rc.in ${PATCHBAY_MANIFEST_RESOURCE} @ONLY)
endif()

# The application manifest alone, for a Windows program without a version resource.
function(patchbay_embed_manifest target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PATCHBAY_MANIFEST_RESOURCE})
    # The resource compiler does not report the manifest as an input.
    set_source_files_properties(${PATCHBAY_MANIFEST_RESOURCE} PROPERTIES OBJECT_DEPENDS
                                                                        ${PATCHBAY_MANIFEST_FILE})
  endif()
endfunction()

function(patchbay_embed_version target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PATCHBAY_VERSION_RESOURCE})
    patchbay_embed_manifest(${target})
  else()
    target_sources(${target} PRIVATE ${PATCHBAY_VERSION_SOURCE})
  endif()
endfunction()
