#!/bin/bash
# The filter tried in the editors as a user would, under Xvfb: in Kdenlive the effect is added to a clip,
# its region dragged and resized on the project monitor and keyframed, a configuration file chosen, the
# saved configuration switched on, each state saved as a project; in Shotcut the filter is found by typing its
# name, added to a clip, its rectangle moved on the player, the project saved. The saved projects are then
# rendered by melt from another folder and every pixel compared with the rule (the test program
# build/tests/editors/test_editors, given the projects), and screenshots of each editor are kept.
#
#   scripts/editors-trial.sh [kdenlive|shotcut|all] [--docs] [--keep]
#
# --docs copies the screenshots into docs/; --keep leaves the trial's folder (its path is printed). Not run by
# CI: the editors are large and slow. Needs a build in build/ (BUILD=... for another), Debian's kdenlive,
# shotcut, melt, ffmpeg, xvfb, openbox, xdotool, imagemagick and dbus. Shotcut reads filters from its own
# prefix alone: for the Shotcut part the script links the installed filter into
# /usr/share/shotcut/qml/filters/ while it runs (root), and removes the link afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
which=all docs=0 keep=0
for a in "$@"; do
    case $a in
        kdenlive|shotcut|all) which=$a ;;
        --docs) docs=1 ;;
        --keep) keep=1 ;;
        *) echo "usage: $0 [kdenlive|shotcut|all] [--docs] [--keep]" >&2; exit 2 ;;
    esac
done
for p in Xvfb openbox xdotool import melt ffmpeg dbus-run-session; do
    command -v $p >/dev/null || { echo "$0: $p is not installed" >&2; exit 1; }
done
[ -x "$build/hyhost/hyhost" ] || { echo "$0: no build in $build (cmake --build build)" >&2; exit 1; }

work=$(mktemp -d /tmp/qm-editors-trial.XXXXXX)
prefix=$work/prefix
shots=$work/shots
projects=$work/projects
mkdir -p "$shots" "$projects"
pids=()
shotcut_link=""
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    sleep 1
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    [ -n "$shotcut_link" ] && rm -f "$shotcut_link"
    if [ $keep = 1 ]; then echo "trial folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

say() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; shot failure; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
export MLT_REPOSITORY=$prefix/lib/mlt-7

# A display of its own, with a window manager (dialogs are placed and focused as on a desktop).
display=:$(( 70 + RANDOM % 200 ))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
openbox >"$work/openbox.log" 2>&1 & pids+=($!)
sleep 1

# --- the pointer and the screen
move() { xdotool mousemove "$1" "$2"; }
click() { move "$1" "$2"; sleep 0.3; xdotool click 1; sleep 0.3; }
triple_click() { move "$1" "$2"; sleep 0.3; xdotool click --repeat 3 --delay 60 1; sleep 0.3; }
doubleclick() { move "$1" "$2"; sleep 0.3; xdotool click --repeat 2 --delay 80 1; sleep 0.3; }
# drag X0 Y0 X1 Y1: press, move in steps as a hand does, release
drag() {
    move "$1" "$2"; sleep 0.3; xdotool mousedown 1; sleep 0.3
    for i in 1 2 3 4 5 6 7 8 9 10; do
        move $(( $1 + ($3 - $1) * i / 10 )) $(( $2 + ($4 - $2) * i / 10 )); sleep 0.05
    done
    sleep 0.3; xdotool mouseup 1; sleep 0.5
}
type_text() { xdotool type --delay 30 "$1"; }
key() { xdotool key "$@"; sleep 0.3; }
shot() { import -window root "$shots/$1.png" 2>/dev/null || true; }
# waitwin NAME-REGEX [SECONDS]: the id of a visible window whose name matches
waitwin() {
    local w
    for _ in $(seq $(( ${2:-60} * 2 ))); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) || true
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.5
    done
    return 1
}
# make_media FOLDER HOME: a lossless clip (FFV1, BGRA) of 640x360 at 25 fps, 100 frames, and a configuration
# file made with hyhost in FOLDER; a saved configuration in HOME.
make_media() {
    # A configuration saved as with the dialog's OK, for the switch "Use the saved configuration".
    env HOME="$2" XDG_CONFIG_HOME="$2/.config" "$build/hyhost/hyhost" config set --thresholds 40,40,40 \
        --colour '#00ff00' --method all >/dev/null
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=4 -c:v ffv1 -pix_fmt bgra "$1/clip.mkv"
    "$build/hyhost/hyhost" config set --config "$1/look.prefs" --thresholds 30,55,20 --colour16 65535,0,32768 \
        --method all --region 0.1,0,0.9,0.6 >/dev/null
}

# --- Kdenlive
kdenlive_trial() {
    say "Kdenlive"
    local home=$work/kdenlive-home folder=$work/kdenlive
    mkdir -p "$home/run" "$folder"
    chmod 700 "$home/run"
    make_media "$folder" "$home"
    # The effect description from the install prefix, found through XDG_DATA_DIRS as for any prefix.
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" \
        XDG_DATA_DIRS="$prefix/share:/usr/share" dbus-run-session -- kdenlive -i "$folder/clip.mkv" >"$work/kdenlive.log" 2>&1 & pids+=($!)
    # The clip is 640x360: Kdenlive offers a profile of its size, which we take.
    waitwin '^Warning' 90 >/dev/null || fail "Kdenlive did not start (see $work/kdenlive.log)"
    sleep 1; key Return
    local w
    w=$(waitwin 'fps' 30) || fail "no Kdenlive window"
    sleep 3
    xdotool windowmove "$w" 0 0 windowsize "$w" 1920 1050; sleep 2
    # The "Effects" layout: effect list, effect stack and project monitor side by side.
    click 1831 16; sleep 2
    # The clip from the bin onto the timeline at 0: select it in the bin, "Insert clip zone" (V).
    click 160 700; sleep 0.5; key v; sleep 1
    shot kdenlive-1-timeline
    # Select the clip on the timeline, find the effect by its name and add it with a double click.
    click 505 790; sleep 0.5
    click 145 72; sleep 0.3; key ctrl+a; type_text quill; sleep 1
    shot kdenlive-2-search
    doubleclick 105 120; sleep 2
    # The project monitor shows the 640x360 frame at (1120, 37), 791x444 pixels of the screen, in this layout.
    kx() { echo $(( 1120 + $1 * 791 / 640 )); }
    ky() { echo $(( 37 + $1 * 444 / 360 )); }
    kdrag() { drag $(kx $1) $(ky $2) $(kx $3) $(ky $4); }
    # seek HH:MM:SS:FF in the project monitor's time field
    seek() { triple_click 1407 525; type_text "$1"; key Return; sleep 1.5; }
    seek 00:00:01:00
    shot kdenlive-3-added
    # The region is the whole frame: resize it by its bottom right corner to 480x300, then move it by its
    # centre to (100, 50).
    kdrag 639 359 480 300
    kdrag 240 150 340 200
    shot kdenlive-4-dragged
    # A second keyframe at 3 s (frame 75): the keyframe button, then the region moved on by (50, 30).
    seek 00:00:03:00
    click 376 245; sleep 1
    kdrag 340 200 390 230
    shot kdenlive-5-keyframed
    seek 00:00:02:00
    shot kdenlive-5-between
    kdenlive_save region
    # A configuration file for the effect: its chooser, a path typed into the file dialog.
    click 1092 152; sleep 2
    waitwin . 10 >/dev/null
    type_text "$folder/look.prefs"; key Return; sleep 2
    shot kdenlive-6-file
    kdenlive_save file
    # The saved configuration switched on.
    click 725 173; sleep 1.5
    shot kdenlive-7-saved
    kdenlive_save saved
    key ctrl+q; sleep 3
}

# save_as EDITOR NAME EXTENSION: File > Save As (Ctrl+Shift+S in both editors) into the editor's project folder,
# and a copy for the render
save_as() {
    key ctrl+shift+s; sleep 2
    type_text "$work/$1/$2.$3"; key Return; sleep 3
    [ -s "$work/$1/$2.$3" ] || fail "$1 did not save $2.$3"
    cp "$work/$1/$2.$3" "$projects/$1-$2.$3"
}
kdenlive_save() { save_as kdenlive "$1" kdenlive; }
shotcut_save() { save_as shotcut "$1" mlt; }

# --- Shotcut
shotcut_trial() {
    say "Shotcut"
    local home=$work/shotcut-home folder=$work/shotcut
    local filters=/usr/share/shotcut/qml/filters
    mkdir -p "$home/run" "$folder"
    chmod 700 "$home/run"
    make_media "$folder" "$home"
    if [ ! -e "$filters/quillmarrow" ]; then
        ln -s "$prefix/share/shotcut/qml/filters/quillmarrow" "$filters/quillmarrow" \
            || fail "cannot link the filter into $filters (run as root)"
        shotcut_link=$filters/quillmarrow
    else
        echo "using the filter already in $filters/quillmarrow"
    fi
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" dbus-run-session -- shotcut "$folder/clip.mkv" \
        >"$work/shotcut.log" 2>&1 & pids+=($!)
    local w
    w=$(waitwin ' - Shotcut$' 90) || fail "Shotcut did not start (see $work/shotcut.log)"
    sleep 8
    xdotool windowmove "$w" 0 0 windowsize "$w" 1920 1050; sleep 2
    # The source clip onto the timeline (the timeline's append button), the Filters panel, the clip selected.
    click 177 815; sleep 1.5
    click 795 53; sleep 1
    click 185 923; sleep 1
    # The filter found by typing its name in the list, and added.
    click 21 287; sleep 2
    type_text quill; sleep 1.5
    shot shotcut-1-search
    click 98 207; sleep 3
    grep -q 'added filter "Quillmarrow"' "$work/shotcut.log" || fail "Shotcut did not list the filter"
    # The player shows the 640x360 frame at (620, 105), 968x545 pixels of the screen, in this layout.
    sx() { echo $(( 620 + $1 * 968 / 640 )); }
    sy() { echo $(( 105 + $1 * 545 / 360 )); }
    sdrag() { drag $(sx $1) $(sy $2) $(sx $3) $(sy $4); }
    # The playhead into the clip (the player's ruler, about 1.2 s).
    click 923 692; sleep 2
    shot shotcut-2-added
    # The rectangle is the whole frame: its bottom right handle towards (480, 300). A double click inside it
    # with Shift held locks moving on (then a drag anywhere inside the rectangle moves it, as with Shift held,
    # whatever has the keyboard), and the rectangle is moved by about (100, 50).
    sdrag 637 357 480 300
    xdotool keydown shift; sleep 0.3; doubleclick $(sx 200) $(sy 120); xdotool keyup shift; sleep 0.5
    sdrag 200 120 300 170
    # Keyframes for the region from here on, and at about 3 s the rectangle moved on by (50, 30).
    click 559 365; sleep 1
    click 1150 692; sleep 2
    sdrag 300 170 350 200
    sleep 1
    shot shotcut-3-dragged
    shotcut_save region
    # A configuration file: Open... and its path typed into the file dialog; then the saved configuration.
    click 166 542; sleep 2
    type_text "$folder/look.prefs"; key Return; sleep 2
    shot shotcut-4-file
    shotcut_save file
    click 140 574; sleep 1.5
    shot shotcut-5-saved
    shotcut_save saved
    key ctrl+q; sleep 3
}

case $which in
    kdenlive|all) kdenlive_trial ;;
esac
case $which in
    shotcut|all) shotcut_trial ;;
esac

# The saved projects rendered by melt from another folder, every pixel against the rule.
say "rendering the saved projects"
[ -x "$build/tests/editors/test_editors" ] || fail "no $build/tests/editors/test_editors to compare with the rule"
QM_EDITORS_PROJECTS=$projects "$build/tests/editors/test_editors" --gtest_filter='Saved/ProjectTest.*' \
    || fail "a saved project does not render to the rule"
if [ $docs = 1 ]; then
    [ -f "$shots/kdenlive-5-keyframed.png" ] && convert "$shots/kdenlive-5-keyframed.png" -crop 1920x550+0+0 +repage \
        "$here/docs/kdenlive-effect.png"
    [ -f "$shots/shotcut-3-dragged.png" ] && convert "$shots/shotcut-3-dragged.png" -crop 1920x790+0+0 +repage \
        "$here/docs/shotcut-filter.png"
fi
echo "projects: $projects; screenshots: $shots"
