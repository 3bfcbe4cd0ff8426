# Runs FILTER (a command line) with INPUT as its standard input and
# OUTPUT as its standard output, failing the build if the command fails.
separate_arguments(command UNIX_COMMAND "${FILTER}")
execute_process(COMMAND ${command} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${FILTER} failed on ${INPUT}: ${status}")
endif()
