# The browser build: the same libraries and game, compiled by emscripten against the static
# libraries tools/web/build-deps.sh made (its prefix comes in CMAKE_PREFIX_PATH), and a page of
# our own around the game. Build-time tools and the test programs run under node.

# Static SDL libraries export only their -static targets; the rest of the tree names the plain ones.
foreach(pair SDL2::SDL2=SDL2::SDL2-static SDL2_ttf::SDL2_ttf=SDL2_ttf::SDL2_ttf-static
             SDL2_mixer::SDL2_mixer=SDL2_mixer::SDL2_mixer-static)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 plain)
  list(GET pair 1 static)
  if(NOT TARGET ${plain} AND TARGET ${static})
    add_library(${plain} ALIAS ${static})
  endif()
endforeach()

# Our code throws and catches (a broken asset, a failing script); emscripten leaves catching off
# unless asked. Node runs the tools and tests on the real file system, as natively.
target_compile_options(drop_eleven_options INTERFACE -fexceptions)
target_link_options(drop_eleven_options INTERFACE
  -fexceptions -sALLOW_MEMORY_GROWTH=1
  # The online leaderboard's requests (emscripten_fetch, over the browser's own requests).
  -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0
  # SDL's audio calls these from JavaScript (named in a file: a $ does not survive the link
  # command's quoting).
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${PROJECT_SOURCE_DIR}/web/library-functions.json")
set(DROP_ELEVEN_NODE_LINK_OPTIONS -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1)

# The page: the game as drop-eleven.js/.wasm with its assets and font packed in drop-eleven.data,
# and our own index.html. ASYNCIFY lets the game's loop hand the thread back to the browser at
# every frame and wait for the saves to load, without being turned inside out.
function(drop_eleven_web_page target)
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  set(font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
  target_link_options(${target} PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sEXIT_RUNTIME=1 -sENVIRONMENT=web
    -sINITIAL_MEMORY=67108864 -sEXPORTED_RUNTIME_METHODS=[\"FS\",\"UTF8ToString\"]
    -lidbfs.js
    "--preload-file=${PROJECT_BINARY_DIR}/assets@/assets"
    "--preload-file=${font}@${font}")
  add_dependencies(${target} drop_eleven_sounds)
  set(page_files index.html page.css page.js)
  set(copied)
  foreach(file IN LISTS page_files)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${file} ${PROJECT_BINARY_DIR}/${file}
      DEPENDS ${PROJECT_SOURCE_DIR}/web/${file})
    list(APPEND copied ${PROJECT_BINARY_DIR}/${file})
  endforeach()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/icon.png
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/icons/128x128/drop-eleven.png
      ${PROJECT_BINARY_DIR}/icon.png
    DEPENDS ${PROJECT_BINARY_DIR}/icons/128x128/drop-eleven.png)
  add_custom_target(drop_eleven_page ALL DEPENDS ${copied} ${PROJECT_BINARY_DIR}/icon.png)
endfunction()

# Debian's emscripten runs its JavaScript optimiser at link time under node, which looks for its
# acorn module only when told where Debian keeps it.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
