if(MOOR_SANITIZE)
  string(REPLACE "," ";" _moor_sanitizers "${MOOR_SANITIZE}")
  set(_moor_flags "-fsanitize=${MOOR_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _moor_sanitizers)
    list(APPEND _moor_flags -fno-sanitize-recover=undefined)
  endif()
  if("thread" IN_LIST _moor_sanitizers)
    # Asio's handler fences are invisible to ThreadSanitizer (g++ refuses them
    # under -Werror); its queues are mutex-guarded, so the fences can go.
    add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  endif()
  add_compile_options(${_moor_flags})
  add_link_options("-fsanitize=${MOOR_SANITIZE}")
endif()

if(MOOR_FUZZ)
  # clang 14 cannot emit the function-type check of UBSan for coroutines
  # ("Cannot represent a difference across sections"); leave that one check out.
  # UBSan findings abort like ASan's, so the fuzzer keeps the input in
  # artifacts/ and the run fails; by default UBSan only prints and goes on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every fuzz target, so that a fuzzing build need not build the program.
  add_custom_target(fuzzers)
endif()
