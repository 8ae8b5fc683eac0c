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
  # Two things would make the same inputs give different coverage from run to
  # run, as the program lands at other addresses: UBSan's dynamic type check
  # (it caches the types it has seen under a hash of their addresses; the unit
  # tests under UBSan keep it) and the stack depth the fuzzer counts as
  # coverage (the stack starts at a random offset, and a frame aligned to
  # 32 bytes is then 16 bytes deeper or not). Both stay off.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function,vptr
    -fno-sanitize-coverage=stack-depth
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every fuzz target, so that a fuzzing build need not build the program.
  add_custom_target(fuzzers)
endif()

# Hardening. Stack canaries in every build, for functions with arrays or
# locals whose address is taken.
add_compile_options(-fstack-protector-strong)
if(MOOR_SANITIZE OR MOOR_FUZZ)
  # The sanitizer lanes also check the standard library's preconditions
  # (an index past the end, front() of an empty container), which the
  # sanitizers themselves do not see inside the containers.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
elseif(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  # Bounds-checked string, memory and read calls of glibc. They need an
  # optimising build (glibc warns without one) and would hide the faults the
  # sanitizers report, so only the optimised builds without sanitizers get them.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
