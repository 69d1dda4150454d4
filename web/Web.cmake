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
#
# Only the functions that can be on the stack at such a wait are instrumented (the wasm is a
# third smaller than with all of them): the loop from main down to the frame wait, the start-up
# waits (the saves' folder, the tabs' lock in the engine's constructor) and the exit's wait for
# the online queue. A new wait must be called from these, or be added here; the page test fails
# (the game stops at its first frame) otherwise.
set(DROP_ELEVEN_ASYNCIFY_ONLY
  main "*app::App::Run*" "*engine::Engine*" "engine::SdlWindowBackend::*" "*engine::DataLock*"
  "engine::browser::*" "sdk::games::OnlineClient::Drain*")
# main.cpp's Main is inlined into main when optimised (binaryen warns of a name it does not find).
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  list(APPEND DROP_ELEVEN_ASYNCIFY_ONLY "(anonymous namespace)::Main(int, char**)")
endif()
function(drop_eleven_web_page target)
  set_target_properties(${target} PROPERTIES SUFFIX ".js")
  set(font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
  set(page_assets ${PROJECT_BINARY_DIR}/page-assets)

  # emcc reads the list from a file: a $ or * does not survive the link command's quoting.
  list(TRANSFORM DROP_ELEVEN_ASYNCIFY_ONLY REPLACE "(.+)" "\"\\1\"" OUTPUT_VARIABLE quoted)
  list(JOIN quoted ", " quoted)
  file(WRITE ${PROJECT_BINARY_DIR}/asyncify-only.json "[${quoted}]\n")
  # emscripten's fsync waits for IndexedDB (a whole write-back) when ASYNCIFY is on, from
  # wherever a save is written: that would put every caller of a save on the list. The saves
  # reach IndexedDB by their own write-back after each save (engine::browser::PersistSoon), so
  # fsync is what it is without ASYNCIFY.
  file(WRITE ${PROJECT_BINARY_DIR}/fd-sync.js [=[
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$SYSCALLS'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      return stream.stream_ops && stream.stream_ops.fsync ? -stream.stream_ops.fsync(stream) : 0;
    } catch (e) {
      if (typeof FS === 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
});
]=])

  target_link_options(${target} PRIVATE
    -sASYNCIFY "-sASYNCIFY_ONLY=@${PROJECT_BINARY_DIR}/asyncify-only.json"
    -sASYNCIFY_STACK_SIZE=65536 -sEXIT_RUNTIME=1 -sENVIRONMENT=web
    -sINITIAL_MEMORY=67108864 -sEXPORTED_RUNTIME_METHODS=[\"FS\",\"UTF8ToString\"]
    -lidbfs.js "--js-library=${PROJECT_BINARY_DIR}/fd-sync.js"
    "--preload-file=${page_assets}@/assets"
    "--preload-file=${PROJECT_BINARY_DIR}/page-font/DejaVuSans.ttf@${font}")

  # The packed assets: the build's own, with the music as Ogg Vorbis (a twentieth of its WAV;
  # a fixed stream serial, so that the same music gives the same bytes), and the font cut to
  # the scripts the game and its players' names use.
  find_program(NODE_EXECUTABLE node REQUIRED)
  find_program(OGGENC oggenc REQUIRED)
  find_program(PYFTSUBSET pyftsubset REQUIRED)
  set(page_asset_files ${page_assets}/balls.catalogue ${page_assets}/sounds/music.ogg)
  add_custom_command(OUTPUT ${page_assets}/sounds/music.ogg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${page_assets}/sounds
    COMMAND ${OGGENC} --quiet --quality 4 --serial 1 -o ${page_assets}/sounds/music.ogg
      ${PROJECT_BINARY_DIR}/assets/sounds/music.wav
    DEPENDS ${PROJECT_BINARY_DIR}/assets/sounds/music.wav drop_eleven_sounds
    COMMENT "Encoding the page's music as Ogg Vorbis")
  foreach(sound IN LISTS DROP_ELEVEN_SOUNDS)
    if(NOT sound STREQUAL "music")
      set(file sounds/${sound}.wav)
      add_custom_command(OUTPUT ${page_assets}/${file}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/assets/${file} ${page_assets}/${file}
        DEPENDS ${PROJECT_BINARY_DIR}/assets/${file} drop_eleven_sounds)
      list(APPEND page_asset_files ${page_assets}/${file})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${page_assets}/balls.catalogue
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/assets/balls.catalogue
      ${page_assets}/balls.catalogue
    DEPENDS ${PROJECT_SOURCE_DIR}/assets/balls.catalogue)
  # Every character the game's sources write (tools/web/font-text.mjs: the buttons' star and
  # arrows, ...), and for players' names Latin (with Vietnamese and the combining marks), Greek,
  # Cyrillic, the general punctuation, currency signs, arrows, the geometric shapes and the
  # replacement character. A character outside them shows the font's missing-glyph box, as a
  # CJK name already did with the whole font. The hinting stays: the text looks as natively.
  set(font_ranges U+0020-007E,U+00A0-024F,U+0300-036F,U+0370-03FF,U+0400-052F,U+1E00-1EFF,U+2000-206F,U+20A0-20CF,U+2190-21FF,U+2212,U+25A0-25FF,U+FFFD)
  file(GLOB_RECURSE game_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp
    ${PROJECT_SOURCE_DIR}/src/*.h)
  set(font_text ${PROJECT_BINARY_DIR}/page-font/game-text.txt)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/page-font/DejaVuSans.ttf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/page-font
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/web/font-text.mjs ${font_text}
      ${PROJECT_SOURCE_DIR}/src
    COMMAND ${PYFTSUBSET} ${font} --unicodes=${font_ranges} --text-file=${font_text}
      --notdef-outline --drop-tables+=FFTM --output-file=${PROJECT_BINARY_DIR}/page-font/DejaVuSans.ttf
    DEPENDS ${font} ${game_sources} ${PROJECT_SOURCE_DIR}/tools/web/font-text.mjs
    COMMENT "Cutting DejaVu Sans to the page's characters")
  list(APPEND page_asset_files ${PROJECT_BINARY_DIR}/page-font/DejaVuSans.ttf)
  add_custom_target(drop_eleven_page_assets DEPENDS ${page_asset_files})
  add_dependencies(${target} drop_eleven_page_assets)
  # A changed asset is packed again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${page_asset_files}
    ${PROJECT_BINARY_DIR}/asyncify-only.json ${PROJECT_BINARY_DIR}/fd-sync.js)

  # The icons the manifest names, drawn by the game's own icon code: the logo on clear, and a
  # maskable one on the page's colour with the logo inside the circle a launcher may cut.
  set(icon_dir ${PROJECT_BINARY_DIR}/page-icons)
  add_custom_command(OUTPUT ${icon_dir}/192x192/drop-eleven.png ${icon_dir}/512x512/drop-eleven.png
      ${icon_dir}/512x512/drop-eleven-maskable.png
    COMMAND ${DROP_ELEVEN_RUN_TOOL} $<TARGET_FILE:icongen> ${icon_dir} 192 512
    COMMAND ${DROP_ELEVEN_RUN_TOOL} $<TARGET_FILE:icongen> --maskable 141a2b ${icon_dir} 512
    DEPENDS icongen
    COMMENT "Drawing the page's icons")

  # The page itself (tools/web/finish-page.mjs): the large files named by their content hash,
  # index.html, install.js and the service worker naming this version's files, every text and
  # binary file beside its .br and .gz.
  find_program(BROTLI brotli REQUIRED)
  find_program(GZIP gzip REQUIRED)
  set(page_sources index.html page.css page.js install.js sw.js manifest.webmanifest)
  list(TRANSFORM page_sources PREPEND ${PROJECT_SOURCE_DIR}/web/ OUTPUT_VARIABLE page_sources)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/page-release.json
    COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/web/finish-page.mjs
      --web ${PROJECT_SOURCE_DIR}/web --build ${PROJECT_BINARY_DIR} --icons ${icon_dir}
      --brotli ${BROTLI} --gzip ${GZIP}
    DEPENDS ${target} ${page_sources} ${PROJECT_SOURCE_DIR}/tools/web/finish-page.mjs
      ${icon_dir}/192x192/drop-eleven.png ${icon_dir}/512x512/drop-eleven.png
      ${icon_dir}/512x512/drop-eleven-maskable.png
      ${PROJECT_BINARY_DIR}/icons/128x128/drop-eleven.png
    COMMENT "Naming, compressing and listing the page's files")
  add_custom_target(drop_eleven_page ALL DEPENDS ${PROJECT_BINARY_DIR}/page-release.json)
  add_dependencies(drop_eleven_page drop_eleven_icon)
endfunction()

# Debian's emscripten runs its JavaScript optimiser at link time under node, which looks for its
# acorn module only when told where Debian keeps it.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
