# SPDX-License-Identifier: GPL-3.0-or-later
# The checks of clazy (a clang plugin that knows Qt's own pitfalls) that the preset "clazy" builds
# the libraries and the program with; its findings are warnings, so they fail the build as any
# other. Levels 0 and 1, and level 2 but for the checks below.
#
# Left out of level 2, and why:
#   function-args-by-value  asks for every small struct passed by const reference to be passed
#                           by value instead: a guess at the calling convention, not a fault.
#
# Left out of the build: the tests, the benchmarks and the fuzz targets. clazy looks at what the
# program does with Qt; a test class without a parent or a constant QByteArray at file scope in a
# test is no fault there, and the run stays a minute or two.
set(KELMARO_CLAZY_CHECKS level2,no-function-args-by-value)
add_compile_options("SHELL:-Xclang -plugin-arg-clazy -Xclang ${KELMARO_CLAZY_CHECKS}")
