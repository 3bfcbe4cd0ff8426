# The usual hardening of a Linux distribution's programs: buffer checks in
# the C library's string and stream calls, stack protector, position
# independent executables, and a relocation table made read-only after every
# symbol is bound at start-up. The sanitizer and fuzzing builds have checks
# of their own that these would hide or hinder; the web page is no program
# of the system.
if(NOT WIN32 AND NOT MSVC AND NOT VELMOR_SANITIZE AND NOT VELMOR_FUZZ AND NOT EMSCRIPTEN)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # The buffer checks need the optimiser; a debug build warns without it.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x86|i[3-6]86)$")
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# Strips from a program the compiler's version notes, which a package need
# not carry; the debugging sections stay for the package's own strip.
function(velmor_strip_comment target)
  if(CMAKE_OBJCOPY AND NOT WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                       VERBATIM)
  endif()
endfunction()
