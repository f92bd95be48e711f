#!/bin/sh
# Makes the tagged files of tags/ with the real tools that tag today's libraries (Debian's
# lame, python3-mutagen, eyed3, flac, vorbis-tools, opus-tools and ffmpeg). Each holds a tenth
# of a second of silence; the tags are what the tests expect.
set -eu
cd "$(dirname "$0")/tags"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/silence.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1); out.setsampwidth(2); out.setframerate(44100)
    out.writeframes(b"\0\0" * 4410)
PY
mp3() { lame --quiet -b 32 "$@"; }
id3() { /usr/bin/python3 - "$@"; }

# lame's own ID3v2 tag, and no ID3v1.
mp3 --id3v2-only --tt "Second Song" --ta "Alpha Band" "$work/silence.wav" lame-id3v2.mp3

# ID3v2.4 by mutagen: UTF-8 frames, and UTF-16 frames.
for encoding in 3:utf8 1:utf16; do
  mp3 "$work/silence.wav" "mutagen-v24-${encoding#*:}.mp3"
  id3 "mutagen-v24-${encoding#*:}.mp3" "${encoding%%:*}" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1
tags = ID3()
tags.add(TIT2(encoding=int(sys.argv[2]), text="Ёлка №1 — і ї є ґ"))
tags.add(TPE1(encoding=int(sys.argv[2]), text="Пётр Ильич"))
tags.save(sys.argv[1], v2_version=4, v1=0)
PY
done

# ID3v2.3 by eyeD3, with Latin-1 letters.
mp3 "$work/silence.wav" eyed3-v23.mp3
eyeD3 --quiet --to-v2.3 --remove-v1 -a "Sigur Rós" -t "Hoppípolla" eyed3-v23.mp3 >/dev/null

# An ID3v2.3 frame stored as ISO 8859-1 that holds windows-1251 bytes, as many Russian
# taggers wrote them.
mp3 "$work/silence.wav" v23-latin1-frames-of-cp1251.mp3
id3 v23-latin1-frames-of-cp1251.mp3 <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1
tags = ID3()
tags.add(TIT2(encoding=0, text="Группа крови".encode("cp1251").decode("latin-1")))
tags.add(TPE1(encoding=0, text="Кино".encode("cp1251").decode("latin-1")))
tags.save(sys.argv[1], v2_version=3, v1=0)
PY

# No tag at all.
mp3 "$work/silence.wav" "No Tag At All.mp3"

# The own tags of FLAC, Ogg Vorbis, Opus and MP4.
flac --silent -f -o flac-vorbis-comment.flac "$work/silence.wav"
metaflac --set-tag="TITLE=Flac Song" --set-tag="ARTIST=Déjà Vu" flac-vorbis-comment.flac
oggenc --quiet -t "Vorbis Song" -a "Mötley Crüe" -o ogg-vorbis-comment.ogg "$work/silence.wav"
opusenc --quiet --title "Opus Song" --artist "Ёж" "$work/silence.wav" opus-comment.opus
ffmpeg -loglevel error -y -i "$work/silence.wav" -c:a aac -b:a 32k -metadata title="Mp4 Song" \
  -metadata artist="Beyoncé" mp4-ilst.m4a
