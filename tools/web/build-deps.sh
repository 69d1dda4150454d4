#!/usr/bin/env bash
# Builds the libraries of the browser build (zlib, freetype, SDL2, SDL2_ttf, SDL2_mixer,
# Box2D, GoogleTest/GoogleMock), static, with emscripten, from Debian's own source packages,
# into one install prefix in a cache outside the clone. Prints that prefix as the last line
# on stdout; progress and errors go to stderr.
#
# Usage: tools/web/build-deps.sh [--refresh]
#   --refresh   fetch the source package lists again before resolving versions
#               (otherwise they are fetched only on the first run, when the machine's apt
#               entries change, or when a source package can no longer be downloaded)
#
# Environment:
#   DROP_ELEVEN_WEB_CACHE  the cache folder (default $XDG_CACHE_HOME/drop-eleven-web,
#                          else ~/.cache/drop-eleven-web)
#
# The prefix is named deps-<key>, the key covering the six source versions, GoogleTest's,
# emscripten's and this script's own hash: a change of any of them builds a new prefix, and
# a run that finds its prefix prints it at once. A prefix only ever appears complete: the
# build installs into deps-<key>.partial and renames it when every library succeeded.
#
# Needs these Debian packages: emscripten (brings nodejs and node-acorn), cmake, make,
# dpkg-dev (apt-get source, dpkg-source), bzip2 and xz-utils (the source tarballs), patch,
# libgtest-dev (GoogleTest's sources in /usr/src/googletest), util-linux (flock), perl.
# No root needed: apt runs on lists of our own in the cache; no system file is changed.
set -euo pipefail

me="build-deps"
say() { printf '%s: %s\n' "$me" "$*" >&2; }
die() {
    say "$*"
    exit 1
}

refresh=0
for arg in "$@"; do
    case $arg in
    --refresh) refresh=1 ;;
    -h | --help)
        sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "${BASH_SOURCE[0]}"
        exit 0
        ;;
    *) die "unknown argument '$arg' (try --help)" ;;
    esac
done

script=$(readlink -f "${BASH_SOURCE[0]}")
gtest_src=/usr/src/googletest
# Debian source package names, in build order; zlib from the release itself, as the
# security archive does not carry its source.
packages=(zlib/bookworm freetype libsdl2 libsdl2-ttf libsdl2-mixer box2d)

for tool in emcc emcmake emconfigure emmake cmake make node apt-get apt-config dpkg-source flock perl; do
    command -v "$tool" >/dev/null || die "'$tool' not found; run tools/install-deps.sh with the packages listed at the top of $script"
done
[[ -f $gtest_src/CMakeLists.txt ]] || die "$gtest_src missing (package libgtest-dev)"

if [[ -n ${DROP_ELEVEN_WEB_CACHE:-} ]]; then
    cache=$DROP_ELEVEN_WEB_CACHE
elif [[ ${XDG_CACHE_HOME:-} == /* ]]; then
    cache=$XDG_CACHE_HOME/drop-eleven-web
elif [[ ${HOME:-} == /* ]]; then
    cache=$HOME/.cache/drop-eleven-web
else
    die "no cache folder: set DROP_ELEVEN_WEB_CACHE (or HOME) to an absolute path"
fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd -P)

# Debian's emcc finds its acorn only through NODE_PATH, and node 20 needs fetch off to run
# emscripten output (as the emulator of try_run checks).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
node_emulator="$(command -v node);--no-experimental-fetch"
jobs=$(nproc)

# --- apt, on a sources folder and lists of our own ----------------------------------------

apt_dir=$cache/apt
apt_sources=$apt_dir/sources.list.d/drop-eleven-web.sources
apt_opts=(
    -o Dir::Etc::sourcelist=/dev/null
    -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
    -o Dir::State::Lists="$apt_dir/lists"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
)
# As root, apt downloads as _apt, who cannot write into a cache under a private home.
[[ $(id -u) -ne 0 ]] || apt_opts+=(-o APT::Sandbox::User=root)

# The machine's enabled `deb` entries turned into `deb-src` entries (deb822): the same URIs,
# suites, components and keyring. Only *.list and *.sources files count, as for apt itself.
derive_deb_src() {
    local main_list parts_dir
    eval "$(apt-config shell main_list Dir::Etc::sourcelist/f parts_dir Dir::Etc::sourceparts/d)"
    local one_line=() deb822=() f
    [[ -f ${main_list:-} ]] && one_line+=("$main_list")
    for f in "${parts_dir:-/nonexistent}"/*.list; do [[ -f $f ]] && one_line+=("$f"); done
    for f in "${parts_dir:-/nonexistent}"/*.sources; do [[ -f $f ]] && deb822+=("$f"); done

    if ((${#one_line[@]})); then
        # deb [opt=value ...] URI SUITE [COMPONENT ...]
        awk '
            { sub(/#.*/, "") }
            $1 != "deb" { next }
            {
                line = $0
                sub(/^[ \t]*deb[ \t]+/, "", line)
                signed = ""
                if (line ~ /^\[/) {
                    close_at = index(line, "]")
                    n = split(substr(line, 2, close_at - 2), opt, /[ \t]+/)
                    for (i = 1; i <= n; i++)
                        if (tolower(opt[i]) ~ /^signed-by=/) signed = substr(opt[i], 11)
                    line = substr(line, close_at + 1)
                }
                gsub(/^[ \t]+|[ \t]+$/, "", line)
                n = split(line, f, /[ \t]+/)
                if (n < 2) next
                print "Types: deb-src"
                print "URIs: " f[1]
                print "Suites: " f[2]
                if (n > 2) {
                    comps = f[3]
                    for (i = 4; i <= n; i++) comps = comps " " f[i]
                    print "Components: " comps
                }
                if (signed != "") print "Signed-By: " signed
                print ""
            }' "${one_line[@]}"
    fi
    if ((${#deb822[@]})); then
        # Paragraphs of fields; continuation lines (an inline Signed-By key) start with a blank.
        awk '
            function flush() {
                if (is_deb && enabled && ("uris" in raw) && ("suites" in raw)) {
                    print "Types: deb-src"
                    for (k = 1; k <= 4; k++) if (keep[k] in raw) print raw[keep[k]]
                    print ""
                }
                delete raw
                is_deb = 0; enabled = 1; cur = ""
            }
            BEGIN { split("uris suites components signed-by", keep, " "); flush() }
            FNR == 1 { flush() }
            /^#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { if (cur in raw) raw[cur] = raw[cur] "\n" $0; next }
            {
                colon = index($0, ":")
                if (!colon) next
                cur = tolower(substr($0, 1, colon - 1))
                value = substr($0, colon + 1)
                raw[cur] = $0
                if (cur == "types") {
                    n = split(value, t, /[ \t]+/)
                    for (i = 1; i <= n; i++) if (t[i] == "deb") is_deb = 1
                }
                if (cur == "enabled" && value ~ /^[ \t]*(no|false|0)[ \t]*$/) enabled = 0
            }
            END { flush() }' "${deb822[@]}"
    fi
}

apt_update() {
    say "fetching the source package lists"
    local log=$apt_dir/update.log
    if ! apt-get "${apt_opts[@]}" update >"$log" 2>&1; then
        # A repository that is unreachable or has no sources is no reason to stop: the
        # resolution below says whether what we need was found.
        say "apt-get update reported errors (see $log); going on with what it fetched"
    fi
}

# Writes our deb-src entries and fetches the lists when they are new, changed or asked for.
prepare_apt() {
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
    local wanted
    wanted=$(derive_deb_src)
    [[ -n $wanted ]] || die "no enabled 'deb' entry in the machine's apt configuration"
    if [[ ! -f $apt_sources || $(<"$apt_sources") != "$wanted" ]]; then
        printf '%s\n' "$wanted" >"$apt_sources.tmp"
        mv -f "$apt_sources.tmp" "$apt_sources"
        refresh=1
    fi
    if ((refresh)) || ! compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
        apt_update
        refresh=0
        refreshed=1
    fi
}

# Fills dsc[<source name>] with the .dsc file each package resolves to, and version[...].
declare -A dsc version
resolve_sources() {
    local out line file name
    out=$(apt-get "${apt_opts[@]}" source --print-uris "${packages[@]}" 2>&1) ||
        die "could not resolve the source packages (try --refresh):"$'\n'"$out"
    dsc=() version=()
    while read -r line; do
        [[ $line == \'* ]] || continue
        file=${line#*\' }
        file=${file%% *}
        [[ $file == *.dsc ]] || continue
        name=${file%%_*}
        dsc[$name]=$file
        version[$name]=${file#*_}
        version[$name]=${version[$name]%.dsc}
    done <<<"$out"
    local pkg
    for pkg in "${packages[@]}"; do
        [[ -n ${dsc[${pkg%%/*}]:-} ]] || die "no source found for '$pkg' in: $out"
    done
}

# --- the key ------------------------------------------------------------------------------

manifest() {
    local pkg
    for pkg in "${packages[@]}"; do
        printf 'source %s %s\n' "${pkg%%/*}" "${version[${pkg%%/*}]}"
    done
    printf 'googletest %s %s\n' \
        "$(sed -n 's/.*GOOGLETEST_VERSION \([0-9.]*\).*/\1/p' "$gtest_src/CMakeLists.txt")" \
        "$(dpkg-query -W -f='${Version}' libgtest-dev 2>/dev/null || true)"
    printf 'emscripten %s %s\n' "$(emcc --version 2>/dev/null | head -n1)" \
        "$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null || true)"
    printf 'script %s\n' "$(sha256sum "$script" | cut -d' ' -f1)"
}

# --- the builds ---------------------------------------------------------------------------

# Runs one library's build (unpacking its source first, if it has one) with its output in
# logs/<name>.log; on failure shows the log's tail.
step() {
    local name=$1 label=$2 build=$3 source=${4:-}
    local log=$work/logs/$name.log start=$SECONDS rc
    set +e
    (
        set -e
        dir=
        if [[ -n $source ]]; then
            dir=$work/src/$source
            dpkg-source -x "$cache/sources/${dsc[$source]}" "$dir"
        fi
        "$build" "$dir"
    ) >"$log" 2>&1 8>&- 9>&-
    rc=$?
    set -e
    if ((rc != 0)); then
        say "$label FAILED; the end of $log:"
        tail -n 40 "$log" >&2
        die "build failed; the work folder $work is kept"
    fi
    say "$label built ($((SECONDS - start)) s)"
}

cmake_build() { # source dir, build name, extra CMake arguments
    local src=$1 build=$work/build/$2
    shift 2
    emcmake cmake -S "$src" -B "$build" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$stage" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_PREFIX_PATH="$stage" \
        -DCMAKE_FIND_ROOT_PATH="$stage" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" \
        -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
        "$@"
    cmake --build "$build" -j"$jobs"
    cmake --install "$build"
}

build_zlib() {
    # Debian's tarball lacks a file zlib's CMakeLists needs; its configure works.
    cd "$1"
    emconfigure ./configure --static --prefix="$stage"
    emmake make -j"$jobs" libz.a
    emmake make install
}

build_freetype() {
    # Our zlib rather than freetype's own copy, or two copies clash at link.
    cmake_build "$1" freetype \
        -DFT_REQUIRE_ZLIB=ON \
        -DZLIB_INCLUDE_DIR="$stage/include" -DZLIB_LIBRARY="$stage/lib/libz.a" \
        -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_sdl2() {
    # The game links without -pthread: threads off (SDL then times through the browser).
    cmake_build "$1" sdl2 \
        -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
        -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF \
        -DSDL2_DISABLE_UNINSTALL=ON
}

build_sdl2_ttf() {
    # Debian's tarball drops the vendored libraries.
    cmake_build "$1" sdl2-ttf \
        -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF \
        -DFREETYPE_LIBRARY="$stage/lib/libfreetype.a" \
        -DFREETYPE_INCLUDE_DIR_ft2build="$stage/include/freetype2" \
        -DFREETYPE_INCLUDE_DIR_freetype2="$stage/include/freetype2"
    # SDL2_ttf's config looks freetype up with CMake's FindFreetype, which leaves out the
    # zlib a static freetype needs; the config puts its own folder on the module path, ahead
    # of CMake's modules, so a module there hands it freetype's exported target instead.
    cat >"$stage/lib/cmake/SDL2_ttf/FindFreetype.cmake" <<'CMAKE'
# Written by build-deps.sh: freetype's own exported target, which links its zlib.
if(NOT TARGET freetype)
    include("${CMAKE_CURRENT_LIST_DIR}/../freetype/freetype-config.cmake")
endif()
if(NOT TARGET Freetype::Freetype)
    add_library(Freetype::Freetype INTERFACE IMPORTED)
    set_target_properties(Freetype::Freetype PROPERTIES INTERFACE_LINK_LIBRARIES freetype)
endif()
set(Freetype_FOUND TRUE)
CMAKE
}

build_sdl2_mixer() {
    # WAV for the effects; the page's music is Ogg Vorbis, decoded by the stb_vorbis copy
    # inside SDL_mixer's own source (no library more).
    cmake_build "$1" sdl2-mixer \
        -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
        -DSDL2MIXER_WAVE=ON -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF \
        -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=STB
}

build_box2d() {
    cmake_build "$1" box2d \
        -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF
}

build_googletest() {
    cmake_build "$gtest_src" googletest \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
}

# Installed CMake, pkg-config and *-config files name the staging prefix; point them at the
# final one before the rename.
retarget_prefix() {
    local files
    files=$(grep -rlI -F -- "$stage" "$stage" || true)
    [[ -z $files ]] && return
    local f
    while IFS= read -r f; do
        FROM=$stage TO=$prefix perl -pi -e 's/\Q$ENV{FROM}\E/$ENV{TO}/g' "$f"
    done <<<"$files"
}

# Downloads the sources (kept in the cache across keys), builds and installs everything.
build_all() {
    rm -rf "$work" "$stage"
    mkdir -p "$work/logs" "$work/src" "$work/build" "$stage" "$cache/sources"

    step zlib "zlib ${version[zlib]}" build_zlib zlib
    step freetype "freetype ${version[freetype]}" build_freetype freetype
    step sdl2 "SDL2 ${version[libsdl2]}" build_sdl2 libsdl2
    step sdl2-ttf "SDL2_ttf ${version[libsdl2-ttf]}" build_sdl2_ttf libsdl2-ttf
    step sdl2-mixer "SDL2_mixer ${version[libsdl2-mixer]}" build_sdl2_mixer libsdl2-mixer
    step box2d "Box2D ${version[box2d]}" build_box2d box2d
    step googletest "GoogleTest $(sed -n 's/^googletest //p' <<<"$key_text")" build_googletest

    retarget_prefix
    mkdir -p "$stage/share/drop-eleven-web"
    printf '%s\n' "$key_text" >"$stage/share/drop-eleven-web/manifest"
    cp -r "$work/logs" "$stage/share/drop-eleven-web/logs"
    mv -T "$stage" "$prefix"
    rm -rf "$work"
}

fetch_sources() {
    mkdir -p "$cache/sources"
    (cd "$cache/sources" && apt-get "${apt_opts[@]}" source --download-only "${packages[@]}") \
        >"$apt_dir/source.log" 2>&1
}

# --- main ---------------------------------------------------------------------------------

refreshed=0
exec 8>"$cache/apt.lock"
while :; do
    flock 8
    prepare_apt
    resolve_sources
    flock -u 8

    key_text=$(manifest)
    key=$(sha256sum <<<"$key_text" | cut -c1-16)
    prefix=$cache/deps-$key
    if [[ -d $prefix ]]; then
        printf '%s\n' "$prefix"
        exit 0
    fi

    exec 9>"$prefix.lock"
    if ! flock -n 9; then
        say "another build of $prefix is running; waiting for it"
        flock 9
        if [[ -d $prefix ]]; then
            printf '%s\n' "$prefix"
            exit 0
        fi
    fi

    flock 8
    if fetch_sources; then
        flock -u 8
        break
    fi
    flock -u 8
    # Lists older than the archive name versions it no longer holds: fetch them once more.
    ((refreshed)) && die "could not download the sources; the end of $apt_dir/source.log:"$'\n'"$(tail -n 20 "$apt_dir/source.log")"
    say "the sources could not be downloaded with the lists we have; fetching them again"
    refresh=1
    exec 9>&-
done

# Anything left in these by a killed build under this key is stale: we hold its lock.
work=$cache/work-$key
stage=$prefix.partial
say "building into $prefix with $jobs jobs (logs in $work/logs)"
start=$SECONDS
build_all
say "done in $((SECONDS - start)) s"
printf '%s\n' "$prefix"
