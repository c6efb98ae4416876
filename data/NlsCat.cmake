# Concatenates the catalogue sources IN (separated by "|") into OUT, making sure each
# source ends with a line feed so that no record runs into the next file's.
# cmake -DOUT=file -DIN="a.txt|b.txt" -P NlsCat.cmake
string(REPLACE "|" ";" sources "${IN}")
set(text "")
foreach(src IN LISTS sources)
  file(READ "${src}" part)
  string(APPEND text "${part}")
  if(NOT part MATCHES "\n$" AND NOT part STREQUAL "")
    string(APPEND text "\n")
  endif()
endforeach()
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
