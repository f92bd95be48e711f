#!/usr/bin/env bash
# Installs the built daemon as a user would (cmake --install --prefix), checks what lands where,
# verifies the systemd user unit, runs the daemon as the unit runs it (no terminal, standard
# input /dev/null, stopped by SIGTERM), and builds the Debian package and checks its contents.
# $1: the build directory.
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/vodiru-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/home/.local
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vodiru bin/vodiru.ctl share/doc/vodiru/vodiru.ctl.example share/doc/vodiru/README.md \
            share/systemd/user/vodiru.service; do
  [ -f "$prefix/$file" ] || fail "$file not installed"
done
unit=$prefix/share/systemd/user/vodiru.service
grep -qx "ExecStart=$prefix/bin/vodiru" "$unit" || fail "ExecStart does not name $prefix/bin/vodiru"

# An existing configuration survives a second install.
echo "; mine" >> "$prefix/bin/vodiru.ctl"
cmake --install "$build" --prefix "$prefix" >/dev/null
tail -1 "$prefix/bin/vodiru.ctl" | grep -qx "; mine" || fail "a second install replaced vodiru.ctl"

if command -v systemd-analyze >/dev/null; then
  # Checked as a user unit, with a runtime folder of its own; any message is a failure.
  mkdir -m 0700 "$work/runtime"
  messages=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user "$unit" 2>&1 || echo "(failed)")
  [ -z "$messages" ] || fail "systemd-analyze verify: $messages"
else
  echo "skipped: systemd-analyze is not installed"
fi

# As the unit runs it: a session of its own with no terminal, standard input /dev/null, SIGTERM.
printf 'scan.interval 50\nscan.directories add %s\noutput.filename %s\n' "$work" "$work/status.txt" \
  > "$prefix/bin/vodiru.ctl"
setsid "$prefix/bin/vodiru" < /dev/null > "$work/journal" 2>&1 &
daemon=$!
for _ in $(seq 100); do [ -s "$work/status.txt" ] && break; sleep 0.05; done
[ -s "$work/status.txt" ] || fail "the daemon wrote no status line"
kill -TERM "$daemon"
set +e; wait "$daemon"; code=$?; set -e
success=$(sed -n 's/^SuccessExitStatus=//p' "$unit")
[ "$code" = "$success" ] || fail "exit code $code after SIGTERM, the unit counts $success as clean"
grep -q "Control-C hit" "$work/journal" || fail "no report of the end request"

# The Debian package and its file list.
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >/dev/null
deb=$(ls "$work"/package/*.deb)
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/vodiru ./usr/share/doc/vodiru/vodiru.ctl.example ./usr/share/systemd/user/vodiru.service; do
  grep -qx "$file" <<<"$listing" || fail "$file is not in the package"
done
grep -q "bin/vodiru.ctl" <<<"$listing" && fail "the package holds a vodiru.ctl beside the executable"
# Read whole before grep: grep -q ends at its match, and tar, still writing, would fail the pipe.
packaged_unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/systemd/user/vodiru.service)
grep -qx "ExecStart=/usr/bin/vodiru" <<<"$packaged_unit" ||
  fail "the packaged unit does not start /usr/bin/vodiru"
echo "install, unit and package checked"
