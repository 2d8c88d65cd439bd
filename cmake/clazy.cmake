# SPDX-License-Identifier: MIT
# Read by the `clazy` preset after project(): the checks clazy runs over every file compiled.
set(clazy_checks
    level1
    # GoogleTest's TEST and Google Benchmark's BENCHMARK register each test through such a static.
    no-non-pod-global-static
    assert-with-side-effects
    container-inside-loop
    detaching-member
    isempty-vs-count
    qhash-with-char-pointer-key
    qproperty-type-mismatch
    qstring-varargs
    signal-with-return-value
    unneeded-cast)
list(JOIN clazy_checks "," clazy_checks)
add_compile_options("SHELL:-Xclang -plugin-arg-clazy -Xclang ${clazy_checks}")
# What uic and moc write into the build tree is not ours to change.
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env "CLAZY_IGNORE_DIRS=${CMAKE_BINARY_DIR}/.*")
