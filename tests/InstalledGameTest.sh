#!/bin/sh
# Installs the build into a scratch prefix, checks what landed there, then moves the prefix and
# plays the moved copy from an unrelated directory: the game has to find its assets from its
# own place, never from the build tree (which still has them all).
#
#   InstalledGameTest.sh CMAKE BUILD_DIR BINDIR DATADIR
set -u
cmake=$1 build=$2 bindir=$3 datadir=$4
# Either would send the game or the install somewhere else than the scratch prefix.
unset DROP_ELEVEN_ASSETS DESTDIR

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d) && work=$(cd "$work" && pwd -P) || exit 1
# cmake --install rewrites the build's manifest, which `make uninstall` relies on.
manifest=$build/install_manifest.txt
kept=
if [ -f "$manifest" ]; then
    kept=$work/manifest.kept
    cp "$manifest" "$kept" || exit 1
fi
finish() {
    if [ -n "$kept" ]; then cp "$kept" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' HUP INT TERM

"$cmake" --install "$build" --prefix "$work/stage" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# Exactly the game, its assets, the desktop entry and the icons: no libraries, headers, tests
# or tools.
assets=$datadir/drop-eleven/assets
{
    echo "./$bindir/drop-eleven"
    echo "./$datadir/applications/drop-eleven.desktop"
    echo "./$assets/balls.catalogue"
    for sound in "$build"/assets/sounds/*.wav; do echo "./$assets/sounds/${sound##*/}"; done
    for icon in "$build"/icons/*/drop-eleven.png; do
        size=${icon%/drop-eleven.png}
        echo "./$datadir/icons/hicolor/${size##*/}/apps/drop-eleven.png"
    done
} | sort >"$work/expected"
(cd "$work/stage" && find . ! -type d | sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" >&2 || fail "the installed files are not the expected set"
[ -x "$work/stage/$bindir/drop-eleven" ] || fail "the game is not executable"

entry=$work/stage/$datadir/applications/drop-eleven.desktop
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the desktop entry has no [Desktop Entry] group"
for line in Type=Application "Name=Drop Eleven" Exec=drop-eleven Icon=drop-eleven \
    Terminal=false "Categories=Game;LogicGame;"; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done

hex() { od -An -v -tx1 | tr -d ' \n'; }
[ -f "$work/stage/$datadir/icons/hicolor/256x256/apps/drop-eleven.png" ] || fail "no 256x256 icon"
for icon in "$work/stage/$datadir"/icons/hicolor/*/apps/drop-eleven.png; do
    size=${icon%/apps/drop-eleven.png}
    size=${size##*/}
    side=${size%x*}
    # Signature, then IHDR first: width and height, 8 bits per channel, RGBA.
    want=89504e470d0a1a0a0000000d49484452$(printf '%08x%08x' "$side" "$side")0806
    [ "$(head -c 26 "$icon" | hex)" = "$want" ] || fail "the $size icon's PNG header is wrong"
    [ "$(tail -c 12 "$icon" | hex)" = 0000000049454e44ae426082 ] ||
        fail "the $size icon does not end with IEND"
done

# Moved: nothing of the install's own prefix is left to lean on.
mv "$work/stage" "$work/moved" || exit 1
mkdir "$work/elsewhere" || exit 1
cd "$work/elsewhere" || exit 1
game=$work/moved/$bindir/drop-eleven
installed_assets=$work/moved/$assets

play() {
    "$game" --headless --frames 120 --data-dir "$work/data" >"$work/out.log" 2>"$work/err.log"
}

play
status=$?
[ "$status" -eq 0 ] || { cat "$work/err.log" >&2; fail "the moved game exited with $status"; }
if grep -qiE '^(warning|error)' "$work/err.log"; then
    cat "$work/err.log" >&2
    fail "the moved game complained"
fi

# assets/ beside the executable comes first (an unpacked game), even when the share
# directory is there and broken.
cp -R "$installed_assets" "$work/moved/$bindir/assets" || exit 1
rm "$installed_assets/balls.catalogue" || exit 1
play || { cat "$work/err.log" >&2; fail "the game ignored assets/ beside it"; }

# Without it, the share directory is the one read: its missing catalogue stops the game
# although the build tree has one.
rm -r "$work/moved/$bindir/assets" || exit 1
if play; then fail "the game ran without its installed catalogue: it read other assets"; fi
grep -qF "$installed_assets/balls.catalogue" "$work/err.log" ||
    { cat "$work/err.log" >&2; fail "the error does not name the installed catalogue"; }
exit 0
