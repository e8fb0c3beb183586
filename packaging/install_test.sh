#!/usr/bin/env bash
# Installs a built tree into a fresh prefix whose path has a space in it, moves the
# prefix, and runs the installed launchers headless from the new place, directly and
# through a symbolic link, as a user who copied the tree would.
# Usage: install_test.sh CMAKE BUILD_DIR BINDIR PROGRAM_DIR
set -euo pipefail
cmake_command=$1 build=$2 bindir=$3 programdir=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cmake_command" --install "$build" --prefix "$tmp/first prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
mv "$tmp/first prefix" "$tmp/moved prefix"
prefix="$tmp/moved prefix"
ln -s "$prefix/$bindir/molk20-intro" "$tmp/linked-intro"

for f in "$bindir/molk20-intro" "$bindir/molk20-adscroll" share/molk20/MOLK20.S3M share/man/man1/molk20.1 \
         share/man/man1/molk20-intro.1 share/man/man1/molk20-adscroll.1; do
  [[ -e "$prefix/$f" ]] || fail "$f is not installed"
done

# The installed README's picture and links lead to installed files.
docdir="$prefix/share/doc/molk20"
[[ -e "$docdir/README.md" ]] || fail "the README is not installed"
while read -r target; do
  [[ -e "$docdir/$target" ]] || fail "the installed README names $target, which is not installed"
done < <(grep -o '](\([^)#:]*\))' "$docdir/README.md" | sed 's/^](//; s/)$//' | sort -u)

# Every run ends within 60 s of wall time (killed: exit 137) and 300 s of virtual time,
# so a broken build fails here in seconds.
# The reference: the built intro with a card, run in the build's own folder.
expected="$tmp/expected.out"
ULTRASND=240,3,3,5,5 timeout -s KILL 60 "$build/bin/intro" --headless --max-seconds 300 --dir "$build/bin" >"$expected"
grep -q "Greetings go out" "$expected" || fail "the built intro did not print its closing text"

# run NAME EXPECTED_CODE COMMAND...: runs from an unrelated folder with ULTRASND unset.
run() {
  local name=$1 want=$2
  shift 2
  local code=0
  (cd "$tmp" && timeout -s KILL 60 env -u ULTRASND "$@" >"$tmp/$name.out" 2>"$tmp/$name.err") || code=$?
  [[ $code == "$want" ]] || fail "$name: exit code $code, expected $want; stderr: $(cat "$tmp/$name.err")"
}

run intro 0 "$prefix/$bindir/molk20-intro" --headless --max-seconds 300
cmp -s "$expected" "$tmp/intro.out" || fail "intro: stdout is not the closing text alone"
[[ ! -s "$tmp/intro.err" ]] || fail "intro: wrote to stderr: $(cat "$tmp/intro.err")"

run linked 0 "$tmp/linked-intro" --headless --max-seconds 300
cmp -s "$expected" "$tmp/linked.out" || fail "intro through a link: stdout is not the closing text alone"

# Arguments reach the program (a time limit stops the machine with the host's code), and
# without ULTRASND the program is told of the card at 240 and programs it there.
run limited 124 "$prefix/$bindir/molk20-intro" --headless --max-seconds 0.5 --trace "$tmp/limited.trace"
grep -q " out8 0343 " "$tmp/limited.trace" || fail "limited: the card at 240 was not programmed"

# A user's own --dir wins over the installed folder: an empty one has no song (exit 2).
mkdir "$tmp/empty"
run own_dir 2 "$prefix/$bindir/molk20-intro" --headless --dir "$tmp/empty"

# A user's own ULTRASND is kept: a card at 220 is programmed at 220, not at the default 240.
run own_card 124 env ULTRASND=220,3,3,5,5 "$prefix/$bindir/molk20-intro" --headless --gus-port 220 \
  --max-seconds 0.5 --trace "$tmp/own_card.trace"
grep -q " out8 0323 " "$tmp/own_card.trace" || fail "own_card: the card at 220 was not programmed"
! grep -q " out8 0343 " "$tmp/own_card.trace" || fail "own_card: ULTRASND was replaced by the default"

run adscroll 0 "$prefix/$bindir/molk20-adscroll" --headless --keys 1:01
[[ "$(od -An -c "$tmp/adscroll.out" | tr -d ' ')" == '\r\n' ]] || fail "adscroll: stdout is not one empty line"

# Found through PATH, as a user types it.
run help 0 env PATH="$prefix/$bindir:$PATH" molk20-adscroll --help
[[ ! -s "$tmp/help.err" ]] || fail "help: wrote to stderr"
grep -q -- "--headless" "$tmp/help.out" || fail "help: no option list on stdout"

# A broken install says so on stderr with the host's error code.
rm "$prefix/$programdir/adscroll"
run broken 64 "$prefix/$bindir/molk20-adscroll" --headless
grep -q "missing" "$tmp/broken.err" || fail "broken: no message on stderr"

# The manual page renders without a warning.
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$prefix/share/man/man1/molk20.1" 2>&1) || true
  [[ -z "$warnings" ]] || fail "manual page: $warnings"
fi

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "install and launchers: all checks passed"
