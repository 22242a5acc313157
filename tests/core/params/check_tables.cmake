# Runs the table generator over the grammar and checks that the committed
# tables are what it writes.
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tools/lalrgen/lalrgen.py
                        src/core/params/param_grammar.txt ${OUT}
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the table generator failed")
endif()
file(READ ${OUT} generated)
file(READ ${SOURCE_DIR}/src/core/params/param_tables.cpp committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "src/core/params/param_tables.cpp differs from what tools/lalrgen/lalrgen.py "
                      "writes from src/core/params/param_grammar.txt: run the generator again")
endif()
