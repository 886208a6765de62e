#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks what it would install.
#
#   scripts/check-deb.sh BUILD_DIR      cpack -G DEB, dpkg -x into a scratch root, check the layout,
#                                       the package's fields, the desktop entry and the udev rule
#   scripts/check-deb.sh --udev FILE    check only the syntax of a udev rules file
#
# The package is made in a scratch folder, so the build folder keeps no .deb behind.
# `udevadm verify` is not in Debian 12's udev, hence the small rule checker below.
set -euo pipefail

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Checks the syntax of one udev rules file: every rule line is a comma-separated list of
# KEY op "value" pairs with a known key and an operator that suits it, and at least one
# assignment. Prints each fault with its line number; returns non-zero when there is one.
check_udev_rules() {
  awk '
    function fault(msg) { printf "%s:%d: %s\n", FILENAME, FNR, msg; bad = lineBad = 1 }
    BEGIN {
      # Keys that only compare, keys that only assign, and keys that do both.
      split("ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS TEST PROGRAM RESULT CONST", m)
      split("OWNER GROUP MODE SECLABEL RUN LABEL GOTO OPTIONS", a)
      split("NAME SYMLINK ATTR SYSCTL ENV TAG IMPORT", b)
      for (i in m) kind[m[i]] = "match"
      for (i in a) kind[a[i]] = "assign"
      for (i in b) kind[b[i]] = "both"
      # Keys that need an {argument}, and keys that may have one.
      split("ATTR ATTRS SYSCTL ENV CONST SECLABEL", n); for (i in n) needsArg[n[i]] = 1
      split("IMPORT RUN TEST", o); for (i in o) mayArg[o[i]] = 1
    }
    /^[ \t]*(#|$)/ { next }
    /\\$/ { fault("line continuations are not supported by this checker"); next }
    {
      line = $0; assigns = 0; pairs = 0; lineBad = 0
      while (length(line) > 0) {
        if (!match(line, /^[ \t]*[A-Z_]+(\{[^}"]+\})?[ \t]*(==|!=|\+=|-=|:=|=)[ \t]*"[^"]*"[ \t]*/)) {
          fault("not a KEY op \"value\" pair: " line); break
        }
        pair = substr(line, 1, RLENGTH); line = substr(line, RLENGTH + 1)
        pairs++
        match(pair, /[A-Z_]+/); key = substr(pair, RSTART, RLENGTH)
        match(pair, /(==|!=|\+=|-=|:=|=)/); op = substr(pair, RSTART, RLENGTH)
        hasArg = (pair ~ /^[ \t]*[A-Z_]+\{/)
        match(pair, /"[^"]*"/); value = substr(pair, RSTART + 1, RLENGTH - 2)
        if (!(key in kind)) fault("unknown key " key)
        else if (op ~ /^[=!]=$/ && kind[key] == "assign") fault(key " cannot be compared")
        else if (op !~ /^[=!]=$/ && kind[key] == "match") fault(key " cannot be assigned")
        if (key in needsArg && !hasArg) fault(key " needs a {name}")
        if (hasArg && !(key in needsArg) && !(key in mayArg)) fault(key " takes no {name}")
        if (key == "MODE" && value !~ /^0?[0-7][0-7][0-7]$/) fault("MODE is not octal: " value)
        if (op !~ /^[=!]=$/) assigns++
        if (length(line) > 0) {
          if (substr(line, 1, 1) != ",") { fault("pairs must be separated by commas"); break }
          line = substr(line, 2)
          if (line ~ /^[ \t]*$/) { fault("a comma ends the rule"); break }
        }
      }
      if (pairs > 0 && assigns == 0 && !lineBad) fault("the rule assigns nothing")
    }
    END { exit bad }
  ' "$1"
}

if [[ ${1:-} == --udev ]]; then
  check_udev_rules "${2:?a rules file}"
  exit
fi

build=$(cd "${1:?usage: check-deb.sh BUILD_DIR | --udev FILE}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; echo "FAIL: cpack -G DEB" >&2; exit 1; }
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# The package's fields: the library dependencies found by dpkg-shlibdeps, and the script that
# applies the udev rule to units already plugged in.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == korvent ]] || fail "package name is '$(field Package)'"
depends=$(field Depends)
[[ $depends == *libc6* ]] || fail "Depends lacks libc6: '$depends'"
[[ $depends == *libstdc++6* ]] || fail "Depends lacks libstdc++6: '$depends'"
dpkg-deb -I "$deb" postinst >/dev/null 2>&1 || fail "no postinst in the package"

root=$scratch/root
dpkg -x "$deb" "$root"
programs=$root/usr/lib/korvent

expect_program() {
  local name=$1
  [[ -f $programs/$name && -x $programs/$name ]] || fail "usr/lib/korvent/$name missing or not executable"
  [[ -L $root/usr/bin/$name ]] || fail "usr/bin/$name is not a link"
  # The link is relative, so it resolves inside the scratch root.
  [[ $(readlink -f "$root/usr/bin/$name") == "$(readlink -f "$programs/$name")" ]] ||
    fail "usr/bin/$name does not lead to usr/lib/korvent/$name"
}
expect_program korventctl
# The window program is in the package whenever the build made it.
if [[ -x $build/bin/KORVENT ]]; then
  expect_program KORVENT
  [[ -f $programs/KORVENT.kcfg ]] || fail "KORVENT.kcfg is not beside KORVENT"
  # KORVENT reads its configuration from its own folder; an empty file would be refused.
  [[ -s $programs/KORVENT.kcfg ]] || fail "KORVENT.kcfg is empty"

  desktop=$root/usr/share/applications/korvent.desktop
  if [[ -f $desktop ]]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects korvent.desktop"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [[ -x $root/usr/bin/$exec_name ]] || fail "the desktop entry starts '$exec_name', not in usr/bin"
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg ]] ||
      fail "icon '$icon_name' is not in usr/share/icons/hicolor/scalable/apps"
  else
    fail "usr/share/applications/korvent.desktop missing"
  fi
else
  echo "note: the build has no KORVENT; the window program's files are not checked"
fi
[[ -f $root/usr/share/doc/korvent/README.md ]] || fail "usr/share/doc/korvent/README.md missing"

shopt -s nullglob
rules=()
for dir in "$root/lib/udev/rules.d" "$root/usr/lib/udev/rules.d"; do
  [[ -d $dir ]] && rules+=("$dir"/*.rules)
done
if ((${#rules[@]} == 0)); then
  fail "no udev rule under lib/udev/rules.d or usr/lib/udev/rules.d"
fi
for rule in "${rules[@]}"; do
  check_udev_rules "$rule" || fail "udev rule syntax: ${rule#"$root"/}"
  # What the rule is for: the FTDI bridge's ttys, for the user at the seat.
  grep -Eq 'ATTRS\{idVendor\}=="0403"' "$rule" || fail "${rule#"$root"/} does not match vendor 0403"
  grep -Eq 'TAG\+="uaccess"' "$rule" || fail "${rule#"$root"/} does not grant uaccess"
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package layout, desktop entry and udev rule: OK"
