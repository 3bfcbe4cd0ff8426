# Writes INPUT to OUTPUT as a Windows text: run through FILTER first when it
# is given (a command line that reads INPUT on its standard input), without
# the parts that only Linux has (from a line "<!-- linux -->" to a line
# "<!-- end linux -->"), in plain ASCII and with CR LF line ends, so that
# `type` and Notepad both show it as it is. A character with no ASCII form
# here fails the build rather than reaching the zip as something else.
cmake_minimum_required(VERSION 3.25)

if(FILTER)
  separate_arguments(command UNIX_COMMAND "${FILTER}")
  execute_process(COMMAND ${command} INPUT_FILE ${INPUT} OUTPUT_VARIABLE text
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${FILTER} failed on ${INPUT}: ${status}")
  endif()
else()
  file(READ ${INPUT} text)
endif()

set(start_mark "<!-- linux -->\n")
set(end_mark "<!-- end linux -->\n")
while(TRUE)
  string(FIND "${text}" "${start_mark}" start)
  if(start EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "${end_mark}" length)
  if(length EQUAL -1)
    message(FATAL_ERROR "${INPUT}: a Linux part that does not end")
  endif()
  string(LENGTH "${end_mark}" end_length)
  math(EXPR after "${length} + ${end_length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  string(SUBSTRING "${text}" 0 ${start} text)
  # The blank lines around a part go with it.
  if(text MATCHES "\n\n$" AND rest MATCHES "^\n")
    string(SUBSTRING "${rest}" 1 -1 rest)
  endif()
  string(APPEND text "${rest}")
endwhile()

# A Windows console in code page 437 or 850 shows none of these as they are.
string(REPLACE "è" "e" text "${text}")
string(REPLACE "‐" "-" text "${text}")
string(REPLACE "–" "-" text "${text}")
string(REPLACE "—" "--" text "${text}")
string(REPLACE "‘" "'" text "${text}")
string(REPLACE "’" "'" text "${text}")
string(REPLACE "“" "\"" text "${text}")
string(REPLACE "”" "\"" text "${text}")
string(REGEX MATCH "[^\t\n -~][^\n]*" stranger "${text}")
if(stranger)
  message(FATAL_ERROR "${INPUT}: no ASCII form for the start of '${stranger}'")
endif()

string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
