# SPDX-License-Identifier: GPL-3.0-or-later
# The program is built as one static library per layer, each with only the Qt modules it needs:
#
#   util     text routines, value formats, files                       Qt Core
#   net      the TCP connection, the HTTP client, the cache manager's   Qt Core, Network
#            request forms, the report fetcher
#   monitor  what the program makes of the answers: the analysis of     Qt Core
#            active_requests, snapshots, speed history
#   session  one proxy's whole work: fetches, analysis jobs on a shared Qt Core, Network
#            pool, snapshots, schedule, history
#   ui       the window and everything the user sees                    Qt Widgets, Charts,
#                                                                        QtKeychain
#   exporter kelmaro-exporter's logic: settings, counting, bounded      Qt Core, Network,
#            series, metric families; and the program                   prometheus-cpp
#   app      the program's entry
#
# A layer uses only the layers below it: net and monitor use util, session uses those three, ui
# and exporter use all four and not each other, app uses ui; net and monitor do not use each
# other. The build holds to that: each library's include root, in
# the build folder, holds links to its own folder and to the folders of the layers it uses and to
# nothing else, so for a library below ui "ui/Unit1.h" does not exist and an include that points
# upwards does not build (tests/layers proves it).

# kelmaro_layer(<folder> [USES <folder>...] [QT <module>...]): the library kelmaro_<folder>, its
# include root, the libraries of the layers it uses and its Qt modules. Its sources are added by
# the folder's CMakeLists.txt.
function(kelmaro_layer folder)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "USES;QT")
    set(target kelmaro_${folder})
    add_library(${target} STATIC)
    set(root ${PROJECT_BINARY_DIR}/layers/${folder})
    file(REMOVE_RECURSE ${root})
    foreach(visible IN ITEMS ${folder} ${ARG_USES})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${visible} ${root}/${visible} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
    foreach(lower IN LISTS ARG_USES)
        target_link_libraries(${target} PUBLIC kelmaro_${lower})
    endforeach()
    foreach(module IN LISTS ARG_QT)
        target_link_libraries(${target} PUBLIC Qt6::${module})
    endforeach()
endfunction()
