# SPDX-License-Identifier: GPL-3.0-or-later
# The compiler warnings every target of ours is built with. Every preset of CMakePresets.json sets
# CMAKE_COMPILE_WARNING_AS_ERROR, so that a warning fails the builds scripts/test makes; a build
# configured by hand without a preset warns and goes on, so a newer compiler's new warnings do
# not stop someone building the program. Qt's headers are system includes: what they set off is
# not ours and is not reported.
#
# Left out, and why:
#   -Wsign-conversion   Qt counts in signed qsizetype, the standard library in unsigned size_t;
#                       every index that crosses between them would need a cast that hides more
#                       than it shows. (clang's -Wconversion includes it: switched off below.)
#   -Wuseless-cast      (gcc) qint64 and qsizetype are one type on 64-bit machines only; the
#                       casts it calls useless are the ones that keep 32-bit builds right.
#   -Wlogical-op        (gcc) EAGAIN and EWOULDBLOCK are one number on Linux but not on every
#                       system; it asks us to drop the portable test of both.
#   -Wnull-dereference  works on the optimised code: it reports paths through Qt's inline
#                       container code and QPointer tests that cannot happen. clang-tidy's
#                       analyzer (clang-analyzer-core.NullDereference) follows the real paths.
#   -Wdouble-promotion  a warning for float code on hardware without double; we compute in double.
#   -Weffc++            rules of an older C++ (members initialised in the list even when they
#                       have defaults); clang-tidy's checks cover what is still true of them.
set(KELMARO_WARNINGS
    -Wall
    -Wextra
    -Wpedantic
    -Wshadow                       # a local that hides another or a member: one name, two things
    -Wnon-virtual-dtor             # a class with virtual functions deleted through its base
    -Woverloaded-virtual           # a function that hides a base class's virtual one
    -Wsuggest-override
    -Wold-style-cast               # a C cast can drop const or reinterpret where a named one cannot
    -Wcast-align
    -Wcast-qual
    -Wconversion                   # a value narrowed without a word: a 64-bit size into an int
    -Wformat=2
    -Wundef
    -Wpointer-arith
    -Wvla
    -Wimplicit-fallthrough
    -Wextra-semi
    -Wzero-as-null-pointer-constant)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND KELMARO_WARNINGS
        -Wmissing-declarations     # a function meant for one file, visible to every other
        -Wduplicated-cond
        -Wduplicated-branches)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND KELMARO_WARNINGS
        -Wno-sign-conversion       # see above
        -Wmissing-prototypes)      # clang's name for gcc's -Wmissing-declarations
endif()
add_compile_options(${KELMARO_WARNINGS})
