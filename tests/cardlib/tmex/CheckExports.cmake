# Fails unless the shared library LIB defines exactly the dynamic symbols in
# EXPECTED (a ;-list): the card library's callers bind by these names, and
# nothing else of its inside may leak into their symbol space.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND nm -D --defined-only --format=just-symbols ${LIB}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
list(FILTER symbols EXCLUDE REGEX "^$")
list(SORT symbols)
list(SORT EXPECTED)
if(NOT symbols STREQUAL EXPECTED)
  message(FATAL_ERROR "exports of ${LIB}:\n  ${symbols}\nexpected:\n  ${EXPECTED}")
endif()
