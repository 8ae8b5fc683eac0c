set(MOOR_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Fields marked GUARDED_BY are read and written only under their mutex
  # (moor-core/base/thread_annotations.h); g++ has no such analysis.
  list(APPEND MOOR_WARNINGS -Wthread-safety)
endif()
if(MOOR_WERROR)
  list(APPEND MOOR_WARNINGS -Werror)
endif()

# Applied to our own targets only; third-party headers come in as SYSTEM.
function(moor_target_warnings target)
  target_compile_options(${target} PRIVATE ${MOOR_WARNINGS})
endfunction()
