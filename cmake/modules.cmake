# moor_module(TARGET <library> LABELS <label>... [LIBS <lib>...] [TEST_LIBS <lib>...])
#
# Called from a module folder's CMakeLists.txt. Every *.cpp of the folder that is
# not a test (*_test.cpp), fuzz target (*_fuzz.cpp) or benchmark (*_bench.cpp)
# goes into <library>; the tests become one GoogleTest executable named after
# the folder, registered with ctest under the given labels (the first label is
# the module's own). LIBS are linked into <library> publicly. TEST_WRAPPER is a
# command that every run of the test executable goes through (discovery
# included), e.g. a script of testing/peers/ that starts a peer around it.
function(moor_module)
  cmake_parse_arguments(M "" "TARGET;TEST_WRAPPER" "LABELS;LIBS;TEST_LIBS;SUBDIRS" ${ARGN})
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
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" exe "${rel}_test")
    string(REPLACE "-" "_" exe "${exe}")
    add_executable(${exe} ${tests})
    moor_target_warnings(${exe})
    target_link_libraries(${exe} PRIVATE ${M_TARGET} moor_core_testing ${M_TEST_LIBS}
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
      target_link_libraries(${fname} PRIVATE ${M_TARGET})
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${fname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
      add_dependencies(fuzzers ${fname})
    endforeach()
  endif()
endfunction()

# moor_library(<name> <folder>...): a library whose sources come from module folders.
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
