# The web build: Emscripten's own toolchain file, found beside the emcc on
# PATH, so that Debian's package and an emsdk checkout serve alike.
find_program(VELMOR_EMCC emcc REQUIRED)
get_filename_component(velmor_emcc_real "${VELMOR_EMCC}" REALPATH)
get_filename_component(velmor_emscripten_root "${velmor_emcc_real}" DIRECTORY)
include("${velmor_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
