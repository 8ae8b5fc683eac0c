set(MOOR_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(MOOR_WERROR)
  list(APPEND MOOR_WARNINGS -Werror)
endif()

# Applied to our own targets only; third-party headers come in as SYSTEM.
function(moor_target_warnings target)
  target_compile_options(${target} PRIVATE ${MOOR_WARNINGS})
endfunction()
