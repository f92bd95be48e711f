#!/bin/sh
# Makes the small MP3 fixtures of this folder with real encoders and a real ID3v1 tagger
# (Debian's lame, twolame and id3). The header fields each test expects follow from the
# encoder settings written here.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A fifth of a second of a 440 Hz tone as 16-bit PCM WAV, at the given rate and channel count.
tone() {
  python3 - "$1" "$2" "$3" <<'PY'
import math, struct, sys, wave
rate, channels, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with wave.open(path, "wb") as out:
    out.setnchannels(channels); out.setsampwidth(2); out.setframerate(rate)
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate))) * channels
                      for i in range(rate // 5))
    out.writeframes(frames)
PY
}

tone 44100 2 "$work/44k.wav"
tone 16000 1 "$work/16k.wav"
tone 8000 1 "$work/8k.wav"
tone 48000 2 "$work/48k.wav"

# -t: no LAME/Info frame, so that the first four bytes are an audio frame's header.
lame --quiet -t -b 128 -m j "$work/44k.wav" mpeg1-layer3-128k-44100-joint.mp3
lame --quiet -t -b 32 -m m "$work/16k.wav" mpeg2-layer3-32k-16000-mono.mp3
lame --quiet -t -b 8 -m m "$work/8k.wav" mpeg25-layer3-8k-8000-mono.mp3
twolame --quiet -b 192 -m s "$work/48k.wav" mpeg1-layer2-192k-48000-stereo.mp3

id3 -t "Song Title" -a "The Artist" -A "An Album" -y 1999 -c "A comment" -g 17 \
  mpeg1-layer3-128k-44100-joint.mp3 >/dev/null
# Cyrillic tags: the same words in windows-1251, KOI8-R and code page 866.
id3 -t "$(printf '\317\356\345\354')" -a "$(printf '\317\360\350\342\345\362')" \
  mpeg2-layer3-32k-16000-mono.mp3 >/dev/null
id3 -t "$(printf '\360\317\305\315')" -a "$(printf '\360\322\311\327\305\324')" \
  mpeg25-layer3-8k-8000-mono.mp3 >/dev/null
id3 -t "$(printf '\217\256\245\254')" -a "$(printf '\217\340\250\242\245\342')" \
  mpeg1-layer2-192k-48000-stereo.mp3 >/dev/null
ls -l ./*.mp3
