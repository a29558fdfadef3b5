# Windows programs carry a version resource (file and product version from
# the project's version) and an application manifest: the ANSI code page is
# UTF-8, paths may be longer than 260 characters, the program runs as the
# invoking user, and Windows 10 and 11 behaviour is asked for.
enable_language(RC)

function(vk_windows_program_resources target)
  set(VK_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(VK_MANIFEST_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(VK_MANIFEST_FILE ${CMAKE_BINARY_DIR}/generated/windows/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/velkarion.manifest.in ${VK_MANIFEST_FILE} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/velkarion.rc.in
    ${CMAKE_BINARY_DIR}/generated/windows/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/windows/${target}.rc)
  # The resource compiler reads the manifest itself: a changed manifest
  # must rebuild the resource.
  set_source_files_properties(${CMAKE_BINARY_DIR}/generated/windows/${target}.rc
    PROPERTIES OBJECT_DEPENDS ${VK_MANIFEST_FILE})
endfunction()
