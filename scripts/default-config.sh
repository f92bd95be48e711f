#!/bin/sh
# Writes a default vodiru.ctl beside the executable given as $1, unless one is there already.
set -eu
executable_dir=$(cd "$(dirname "$1")" && pwd)
config="$executable_dir/vodiru.ctl"
[ -e "$config" ] && exit 0
music=$(xdg-user-dir MUSIC 2>/dev/null || true)
[ -n "$music" ] && [ "$music" != "$HOME" ] || music="$HOME/Music"
cat > "$config" <<CONFIG
; vodiru.ctl: what the daemon reads at start-up. One setting per line: the key, spaces, the
; value. A ";" starts a comment. Paths may use "/" or "\\" between directories.

; How often, in milliseconds, the window titles are read and the status file brought up to date.
scan.interval            1000

; The directory trees searched for the playing file. "add" appends a tree, "kill" empties the
; list, "replace" empties it and appends one, "addfile" appends every line of a list file,
; "replacefile" empties the list and then does the same.
scan.directories         add $music

; The status file, rewritten with one line: prefix, space, artist - title, suffix.
output.filename          $executable_dir/nowplaying.txt
output.template.prefix   np:
output.template.suffix
; Written in place of "artist - title" while nothing plays.
output.template.nothing  nothing plays
; yes: artist and title in lower case.
output.lowerize          no
; utf-8: the artist and title are written in UTF-8 instead of code page 866.
output.encoding          utf-8
; yes: the status file is replaced whole through a temporary file, never seen half written.
output.atomic            yes

; all: ID3v2, FLAC, Ogg, Opus and MP4 tags (through TagLib) before the ID3v1 tag; id3v1: the
; ID3v1 tag alone.
tags.read                all
; The code page of tag text stored as bytes: auto (a guess between windows-1251, KOI8-R and
; code page 866), or windows-1251, koi8-r, cp866, latin-1, windows-1252, utf-8.
tags.codepage            auto

; yes: media players on the session bus (MPRIS: mpv with mpv-mpris, VLC, Audacious, Rhythmbox,
; Strawberry, Elisa, ...) count as player windows; the file they play, paused or playing, is
; known by its path when it lies inside one of the folders above.
probe.mpris              yes
CONFIG
echo "wrote $config"
