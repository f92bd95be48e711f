#!/bin/sh
# Installs the Debian packages that building, testing and running the daemon need, when any
# is missing. Runs as root (or through sudo when it is available).
set -eu
packages="g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev
  xvfb evilwm tmux clang libclang-rt-14-dev bindfs fuse3 libsystemd-dev dbus-daemon mpv mpv-mpris
  playerctl lame libtag1-dev python3-mutagen"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
