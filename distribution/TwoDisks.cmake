# The setup disk split over two disks, for the tests of disk sets:
#   cmake -DONE=<setup disk> -DOUT=<folder> -P TwoDisks.cmake
# writes OUT/1 (the installer, SETUP.LST and the file of File1) and OUT/2 (the
# files of every other line, whose lines then name disk 2). Sizes and dates
# stay those of the one-disk list; the files keep their times.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/1" "${OUT}/2")
# Read whole and split at line ends: file(STRINGS) would cut a line at each
# byte above 127, and the list is Windows-1252 text. A ";" of a line is kept
# from being taken for a list separator.
file(READ "${ONE}/SETUP.LST" text)
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE ";" "\\;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(list "")
foreach(line IN LISTS lines)
  if(line MATCHES "^File([0-9]+)=([0-9]+),([^,]*),([^,]+),(.*)$")
    set(n "${CMAKE_MATCH_1}")
    set(source "${CMAKE_MATCH_4}")
    if(n EQUAL 1)
      file(COPY "${ONE}/${source}" DESTINATION "${OUT}/1")
    else()
      file(COPY "${ONE}/${source}" DESTINATION "${OUT}/2")
      set(line "File${n}=2,${CMAKE_MATCH_3},${source},${CMAKE_MATCH_5}")
    endif()
  endif()
  string(APPEND list "${line}\n")
endforeach()
file(COPY "${ONE}/INSTALL.EXE" DESTINATION "${OUT}/1")
file(WRITE "${OUT}/1/SETUP.LST" "${list}")
