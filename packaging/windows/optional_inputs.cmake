# Writes OUT: one line per file of FILES that exists, with its size and time, and changes OUT
# only when that list changes. The installer depends on OUT, so it is made again when an
# optional file appears, changes or goes, and not otherwise.
#
#   cmake -DOUT=<file> "-DFILES=<file>|<file>" -P optional_inputs.cmake
string(REPLACE "|" ";" _files "${FILES}")
set(_lines "")
foreach(_file IN LISTS _files)
    if(EXISTS "${_file}")
        file(SIZE "${_file}" _size)
        file(TIMESTAMP "${_file}" _time "%Y-%m-%dT%H:%M:%S" UTC)
        string(APPEND _lines "${_file} ${_size} ${_time}\n")
    endif()
endforeach()
file(WRITE "${OUT}.new" "${_lines}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
