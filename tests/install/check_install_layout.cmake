# Installs the build tree into a fresh prefix and checks the layout a new
# installation must have: the three program folders, the data folder with
# TempData, the slot files at their fixed sizes and the default settings.
# Run as: cmake -DBUILD=<build dir> -P check_install_layout.cmake
string(RANDOM LENGTH 8 suffix)
set(prefix "$ENV{TMPDIR}")
if(NOT prefix)
  set(prefix "/tmp")
endif()
set(prefix "${prefix}/qvinstall-${suffix}")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()

set(problems "")
foreach(program QVService/qvservice QVService/qvsetup QVService/qvsim QVService/demo/demo.scn QVService/demo/voice-snippet.wav QVManager/qvmanager QVHttpServer/qvhttp QVHttpServer/qvcti QVConsole/qvconsole QVConsole/qvconsole.png QVConsole/qvconsole.desktop)
  if(NOT EXISTS "${prefix}/${program}")
    list(APPEND problems "missing program ${program}")
  endif()
endforeach()
foreach(folder QVService QVManager QVManager/TempData QVHttpServer)
  if(NOT IS_DIRECTORY "${prefix}/${folder}")
    list(APPEND problems "missing folder ${folder}")
  endif()
endforeach()
# Slot files: ZS 5 x 2001, ZM and ZK 25 x 501, ZWN 5 x 1026 bytes.
foreach(entry "ZS:10005" "ZM:12525" "ZK:12525" "ZWN:5130")
  string(REPLACE ":" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 size)
  set(file "${prefix}/QVManager/${name}")
  if(NOT EXISTS "${file}")
    list(APPEND problems "missing slot file ${name}")
  else()
    file(SIZE "${file}" actual)
    if(NOT actual EQUAL size)
      list(APPEND problems "slot file ${name} has ${actual} bytes, not ${size}")
    endif()
  endif()
endforeach()
foreach(file "data" "sql server.ini" "Language.db")
  if(NOT EXISTS "${prefix}/QVManager/${file}")
    list(APPEND problems "missing ${file}")
  endif()
endforeach()

# The console's desktop entry names the installed program and icon.
if(EXISTS "${prefix}/QVConsole/qvconsole.desktop")
  file(READ "${prefix}/QVConsole/qvconsole.desktop" entry)
  if(NOT entry MATCHES "\nExec=${prefix}/QVConsole/qvconsole\n" OR NOT entry MATCHES "\nIcon=${prefix}/QVConsole/qvconsole.png\n")
    list(APPEND problems "the desktop entry does not name the installed console: ${entry}")
  endif()
endif()

# A second install keeps what the first one created.
file(WRITE "${prefix}/QVManager/ZS.keep" "")
file(READ "${prefix}/QVManager/data" before HEX)
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
file(READ "${prefix}/QVManager/data" after HEX)
if(NOT rc EQUAL 0 OR NOT before STREQUAL after)
  list(APPEND problems "a second install changed the settings")
endif()

file(REMOVE_RECURSE "${prefix}")
if(problems)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "installation layout:\n  ${text}")
endif()
message(STATUS "installation layout ok")
