# Builds the web page with the web preset and copies it to OUTPUT, for the
# packages: run as cmake -DSOURCE=... -DOUTPUT=... -P build_page.cmake.
# Emscripten needs Debian's Node modules.
set(ENV{NODE_PATH} /usr/share/nodejs)
if(NOT EXISTS ${SOURCE}/build/web/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset web WORKING_DIRECTORY ${SOURCE}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build --preset web WORKING_DIRECTORY ${SOURCE}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${SOURCE}/build/web/velmor.html ${OUTPUT} ONLY_IF_DIFFERENT)
