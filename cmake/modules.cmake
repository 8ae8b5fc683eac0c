# moor_module(NAME <module> LABELS <label>... [DEPS <module>...] [LIBS <lib>...]
#             [TEST_LIBS <lib>...] [TEST_WRAPPER <command>] [SUBDIRS <folder>...])
#
# Called from a module folder's CMakeLists.txt below moor-core/ or
# moor-desktop/. NAME is the folder's path below its layer (`snapshot`,
# `snapshot/incremental`); the module becomes the static library named after
# the whole path (moor-core/snapshot/incremental: moor_core_snapshot_incremental),
# which the layer's umbrella target (moor_core, moor_desktop) links. Every
# *.cpp of the folder (and of SUBDIRS) that is not a test (*_test.cpp), fuzz
# target (*_fuzz.cpp) or benchmark (*_bench.cpp) goes into it.
#
# DEPS are the modules whose headers the module's own sources include, each
# as its path below the same layer (`base`, `web/scope`) or from the
# repository root (`moor-core/base` from moor-desktop); they are linked
# publicly, and scripts/check-module-graph.py refuses an include of a module
# that is not declared here, and declared dependencies that form a cycle.
# LIBS are the third-party libraries the module's sources use, linked
# publicly; each library belongs to the few modules that wrap it.
#
# The tests become one GoogleTest executable named after the folder
# (moor_core_snapshot_incremental_test), registered with ctest under the given
# labels (the first label is the module's own); it links the module, the
# umbrella of its layer and the test helpers. TEST_WRAPPER is a command that
# every run of the test executable goes through (discovery included), e.g. a
# script of testing/peers/ that starts a peer around it. Each *_fuzz.cpp
# becomes a libFuzzer target (MOOR_FUZZ) linking the module and its layer.
#
# moor_module(TARGET <library> ...) instead adds the folder's sources to an
# existing library (the program's own layer, which is one library).
function(moor_module)
  cmake_parse_arguments(M "" "NAME;TARGET;TEST_WRAPPER" "LABELS;DEPS;LIBS;TEST_LIBS;SUBDIRS" ${ARGN})
  if(M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "moor_module: unknown arguments ${M_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(umbrella "")
  if(M_NAME)
    string(REGEX MATCH "^[^/]+" layer "${rel}")
    if(NOT rel STREQUAL "${layer}/${M_NAME}")
      message(FATAL_ERROR "moor_module: NAME ${M_NAME} does not match the folder ${rel}")
    endif()
    moor_module_target(M_TARGET "${rel}")
    moor_module_target(umbrella "${layer}")
    add_library(${M_TARGET} STATIC)
    moor_target_warnings(${M_TARGET})
    target_include_directories(${M_TARGET} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${M_TARGET} PUBLIC moor_settings)
    foreach(dep IN LISTS M_DEPS)
      if(NOT dep MATCHES "^(moor-core|moor-desktop)/")
        set(dep "${layer}/${dep}")
      endif()
      moor_module_target(dep_target "${dep}")
      target_link_libraries(${M_TARGET} PUBLIC ${dep_target})
    endforeach()
    target_link_libraries(${umbrella} INTERFACE ${M_TARGET})
    set_property(GLOBAL APPEND PROPERTY MOOR_MODULES_${umbrella} ${M_TARGET})
  elseif(NOT M_TARGET)
    message(FATAL_ERROR "moor_module: give NAME or TARGET")
  elseif(rel MATCHES "^(moor-core|moor-desktop)/")
    message(FATAL_ERROR "moor_module: ${rel} is a module of its own: declare it with NAME and DEPS, not TARGET")
  endif()
  set(dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(sub IN LISTS M_SUBDIRS)
    list(APPEND dirs "${CMAKE_CURRENT_SOURCE_DIR}/${sub}")
  endforeach()
  set(sources "")
  set(tests "")
  set(fuzzers "")
  foreach(dir IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    foreach(f IN LISTS found)
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests "${f}")
      elseif(f MATCHES "_fuzz\\.cpp$")
        list(APPEND fuzzers "${f}")
      elseif(f MATCHES "_bench\\.cpp$")
      else()
        list(APPEND sources "${f}")
      endif()
    endforeach()
  endforeach()
  if(sources)
    target_sources(${M_TARGET} PRIVATE ${sources})
  endif()
  if(M_LIBS)
    target_link_libraries(${M_TARGET} PUBLIC ${M_LIBS})
  endif()
  if(MOOR_BUILD_TESTS AND tests)
    string(REPLACE "/" "_" exe "${rel}_test")
    string(REPLACE "-" "_" exe "${exe}")
    add_executable(${exe} ${tests})
    moor_target_warnings(${exe})
    target_link_libraries(${exe} PRIVATE ${M_TARGET} ${umbrella} moor_core_testing ${M_TEST_LIBS}
      GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      MOOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MOOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(M_TEST_WRAPPER)
      set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${M_TEST_WRAPPER}")
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      PROPERTIES ENVIRONMENT "MOOR_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    moor_label_discovered_tests(${exe} ${M_LABELS})
  endif()
  if(MOOR_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(fname "${f}" NAME_WE)
      add_executable(${fname} "${f}")
      target_link_libraries(${fname} PRIVATE ${M_TARGET} ${umbrella})
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${fname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
      add_dependencies(fuzzers ${fname})
    endforeach()
  endif()
endfunction()

# moor_module_target(<variable> <path>): the target name of a module or layer
# folder given from the repository root (moor-core/web/scope: moor_core_web_scope).
function(moor_module_target var path)
  string(REPLACE "/" "_" name "${path}")
  string(REPLACE "-" "_" name "${name}")
  set(${var} "${name}" PARENT_SCOPE)
endfunction()

# moor_layer(<umbrella>): the INTERFACE target that links every module of a
# layer (moor_core, moor_desktop), for the program, benchmarks and tests.
function(moor_layer name)
  add_library(${name} INTERFACE)
endfunction()

# moor_link_whole_layer(<executable> <umbrella>): links every module of the
# layer whole into the executable, so that what registers itself during
# static initialisation (the record cases) is never left out. Call after the
# layer's modules are declared.
function(moor_link_whole_layer exe umbrella)
  if(NOT TARGET ${exe})
    return()
  endif()
  get_property(modules GLOBAL PROPERTY MOOR_MODULES_${umbrella})
  set(files "")
  foreach(m IN LISTS modules)
    list(APPEND files "$<TARGET_FILE:${m}>")
  endforeach()
  target_link_options(${exe} PRIVATE "LINKER:--whole-archive" ${files} "LINKER:--no-whole-archive")
endfunction()

# moor_library(<name>): a library whose sources come from module folders
# (moor_module TARGET).
function(moor_library name)
  add_library(${name} STATIC)
  moor_target_warnings(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# moor_add_subdirectories(): adds every immediate subfolder that has a CMakeLists.txt,
# so a new module needs no edit outside its own folder.
function(moor_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# moor_label_discovered_tests(<test exe> <label>...): gives every test that
# gtest_discover_tests finds in <test exe> all the labels. (Its PROPERTIES
# argument splits a label list into separate properties, so it can carry one
# label only.) Runs as a ctest include file after the discovered tests exist.
function(moor_label_discovered_tests exe)
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
  string(JOIN ";" labels ${ARGN})
  file(WRITE "${labels_file}"
    "if(${exe}_TESTS)\n  set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
