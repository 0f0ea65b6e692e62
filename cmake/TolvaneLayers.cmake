# The walls between the layers (docs/architecture.md, "Layers"), included by the top
# CMakeLists.txt and by the layer checks' own test (tests/tools/test_layer_checks.sh), which
# builds a small tree of its own with them.

# A compiler finds a quoted include beside the including file before it looks at the
# include paths, so "../shell/frmMain.h" would walk around the layers below, and so would a
# link in a source folder or a folder named after a layer (shell/core/mUtil.h). The check
# runs before any layer builds and fails the build on them (tools/check_includes.sh). What
# the compiler really read is checked after the build (tools/check_layers.py, run by
# tools/test.sh): it reads the deps log, which a running build writes.
add_custom_target(tolvane_include_check
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tools/check_includes.sh ${CMAKE_SOURCE_DIR}
  COMMENT "Checking that no include leaves its folder, no link and no folder named after a layer"
  VERBATIM)

# The layers of the house, each a library that may use only those below it:
#
#     core/platform  <  core  <  feeds  <  shell (Sorvek)       timer (Ticklet) on core/platform
#
# Code names a header by its path from the source root ("core/mUtil.h"), but no target
# sees the source root: each layer publishes its own part of the tree as symbolic links
# under build/layers/<layer>, and a target sees the folders of the layers it links. An
# include that points up the layers (platform including core, feeds including shell)
# finds nothing and fails to compile. `paths` are files or folders below the source root.
function(tolvane_publish_layer target layer)
  set(_root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(REMOVE_RECURSE ${_root})
  foreach(_path IN LISTS ARGN)
    get_filename_component(_parent ${_root}/${_path} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${_path} ${_root}/${_path} SYMBOLIC)
  endforeach()
  add_dependencies(${target} tolvane_include_check)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${_root})
  else()
    target_include_directories(${target} PUBLIC ${_root})
  endif()
endfunction()
