# The layer check on a made-up tree: each case is a file and one include, and whether the check
# must report it.   cmake -DWORK=<scratch folder> -P cmake/CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT WORK)
  message(FATAL_ERROR "usage: cmake -DWORK=<scratch folder> -P cmake/CheckLayersTest.cmake")
endif()
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${tree})

# file | include line | reported (1) or allowed (0)
set(cases
    "core/Bad.h|#include \"render/Draw.h\"|1"
    "core/Good.cpp|#include \"platform/File.h\"|0"
    "vehicles/Car.cpp|#include \"dynamics/Model.h\"|0"
    "dynamics/Model.cpp|#include \"vehicles/Car.h\"|0"
    "traffic/Lane.cpp|#include \"ai/Driver.h\"|1"
    "ai/Driver.cpp|#include \"audio/Voice.h\"|1"
    "audio/Voice.cpp|#include \"ai/Driver.h\"|0"
    "cameras/Chase.cpp|#include \"session/Session.h\"|1"
    "world/Deep/Sector.cpp|  #  include <input/Keys.h>|1"
    "render/Pass.cpp|#include \"../app/Wiring.h\"|1"
    "render/Own.cpp|#include \"Own.h\"|0"
    "physics/Kit.cpp|#include \"kit/FuzzKit.h\"|1"
    "frontend/Menu.inl|#include \"effects/Spark.h\"|0"
    "app/Entry.cpp|#include \"frontend/Menu.h\"|0"
    "tests/core/CoreTest.cpp|#include \"app/Entry.h\"|0"
    "bench/Bench.cpp|#include \"kit/City.h\"|0")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  # A line above the include, so the reported line number is 2.
  file(WRITE ${tree}/${file} "// ${file}\n${line}\n")
endforeach()
file(WRITE ${tree}/widgets/Widget.cpp "int widget;\n")
file(WRITE ${tree}/tools/notes/Helper.cpp "int helper;\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake
                RESULT_VARIABLE result ERROR_VARIABLE report OUTPUT_VARIABLE out)
set(failures)
if(result EQUAL 0)
  list(APPEND failures "the check passed a tree with broken layers")
endif()
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file)
  list(GET fields 2 reported)
  string(FIND "${report}" "${file}:2: " at)
  if(reported AND at EQUAL -1)
    list(APPEND failures "not reported: ${entry}")
  elseif(NOT reported AND NOT at EQUAL -1)
    list(APPEND failures "reported though allowed: ${entry}")
  endif()
endforeach()
string(FIND "${report}" "widgets/: holds code" at)
if(at EQUAL -1)
  list(APPEND failures "a folder missing from the table was not reported")
endif()
string(FIND "${report}" "tools/" at)
if(NOT at EQUAL -1)
  list(APPEND failures "tools/ was checked")
endif()

# The same tree without its broken includes passes.
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file)
  list(GET fields 2 reported)
  if(reported)
    file(REMOVE ${tree}/${file})
  endif()
endforeach()
file(REMOVE_RECURSE ${tree}/widgets)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake
                RESULT_VARIABLE result ERROR_VARIABLE clean_report OUTPUT_QUIET)
if(NOT result EQUAL 0)
  list(APPEND failures "a tree that keeps the order failed: ${clean_report}")
endif()

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "layer check self-test:\n  ${listed}\nits report was:\n${report}")
endif()
message(STATUS "layer check self-test passed")
