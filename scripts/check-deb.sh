#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks what it would install.
#
#   scripts/check-deb.sh BUILD_DIR      cpack -G DEB, dpkg -x into a scratch root, check the layout,
#                                       the package's fields, the desktop entry, the AppStream
#                                       data, the MIME type, the udev rule and the Python
#                                       module (it imports); run lintian; install
#                                       the package with dpkg into a scratch root, change a limit,
#                                       install a newer build over it and check the limit is kept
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
# The Python module needs a Python 3 (lintian's python-package-missing-depends-on-python).
[[ $(field Recommends) == *python3:any* ]] || fail "Recommends lacks python3:any: '$(field Recommends)'"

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
  # KORVENT reads the program's path + ".kcfg": a link there to the administrator's file in /etc.
  config=$root/etc/korvent/KORVENT.kcfg
  [[ -L $programs/KORVENT.kcfg && $(readlink "$programs/KORVENT.kcfg") == /etc/korvent/KORVENT.kcfg ]] ||
    fail "usr/lib/korvent/KORVENT.kcfg is not a link to /etc/korvent/KORVENT.kcfg"
  # An empty file would be refused.
  [[ -s $config ]] || fail "etc/korvent/KORVENT.kcfg missing or empty"
  conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null || true)
  grep -qx /etc/korvent/KORVENT.kcfg <<<"$conffiles" ||
    fail "/etc/korvent/KORVENT.kcfg is not a conffile"
  # The laser limits and the password come only from a file that ordinary users cannot write.
  listing=$(dpkg-deb -c "$deb")
  grep -Eq '^-rw-r--r-- root/root +[0-9]+ .* \./etc/korvent/KORVENT\.kcfg$' <<<"$listing" ||
    fail "etc/korvent/KORVENT.kcfg is not root's with mode 0644"
  # The installed file has the version upgrade made, so a fresh installation has none to make.
  [[ $("$build/bin/korventctl" config get korvent_control_sw_version --config "$config") != "" ]] ||
    fail "the installed configuration records no software version"

  desktop=$root/usr/share/applications/korvent.desktop
  if [[ -f $desktop ]]; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate rejects korvent.desktop"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [[ -x $root/usr/bin/$exec_name ]] || fail "the desktop entry starts '$exec_name', not in usr/bin"
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg ]] ||
      fail "icon '$icon_name' is not in usr/share/icons/hicolor/scalable/apps"
    # Settings files open from the file manager: the entry takes one file and names the type.
    grep -Eq '^Exec=[^ ]+ %f$' "$desktop" || fail "the desktop entry's Exec= does not take %f"
    grep -q '^MimeType=application/x-korvent-settings;$' "$desktop" ||
      fail "the desktop entry has no MimeType=application/x-korvent-settings;"
  else
    fail "usr/share/applications/korvent.desktop missing"
  fi
  # The MIME type: shared-mime-info builds its database from the package's XML and maps *.ksf.
  mime=$root/usr/share/mime/packages/korvent.xml
  if [[ -f $mime ]]; then
    mkdir -p "$scratch/mime/packages"
    cp "$mime" "$scratch/mime/packages/"
    update-mime-database "$scratch/mime" >/dev/null 2>&1 || fail "update-mime-database rejects korvent.xml"
    grep -q ':application/x-korvent-settings:\*\.ksf' "$scratch/mime/globs2" 2>/dev/null ||
      fail "the MIME database does not map *.ksf to application/x-korvent-settings"
  else
    fail "usr/share/mime/packages/korvent.xml missing"
  fi
  metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
  if [[ -f ${metainfo[0]} ]]; then
    appstreamcli validate --no-net "${metainfo[0]}" >"$scratch/appstream.log" 2>&1 ||
      { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate rejects ${metainfo[0]#"$root"/}"; }
    grep -q '<screenshot' "${metainfo[0]}" || fail "the AppStream data has no screenshot"
  else
    fail "no AppStream metainfo in usr/share/metainfo"
  fi
  [[ -f $root/usr/share/man/man1/KORVENT.1.gz ]] || fail "no manual page for KORVENT"
else
  echo "note: the build has no KORVENT; the window program's files are not checked"
fi
[[ -f $root/usr/share/doc/korvent/README.md ]] || fail "usr/share/doc/korvent/README.md missing"
[[ -f $root/usr/share/man/man1/korventctl.1.gz ]] || fail "no manual page for korventctl"

# The instrument port's Python client: in Debian's folder of pure modules, as sources only, and
# the system's Python imports it from there.
python_dir=$root/usr/lib/python3/dist-packages
if [[ -f $python_dir/korvent_instrument/__init__.py ]]; then
  imported=$(cd "$scratch" && PYTHONPATH=$python_dir /usr/bin/python3 -B -s -c \
    'import korvent_instrument; print(korvent_instrument.__file__)') ||
    fail "/usr/bin/python3 cannot import korvent_instrument from the package"
  [[ ${imported:-} == "$python_dir/korvent_instrument/__init__.py" ]] ||
    fail "korvent_instrument was imported from '${imported:-}', not from the package"
  [[ -z $(find "$python_dir" -name __pycache__ -o -name '*.py[co]') ]] ||
    fail "byte code of the build's Python in usr/lib/python3/dist-packages"
else
  fail "usr/lib/python3/dist-packages/korvent_instrument/__init__.py missing"
fi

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

# Debian's own checks: no error or warning may remain (overrides, each with its reason, would live
# in the package's usr/share/lintian/overrides/korvent).
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1; then
  grep -E '^[EW]: ' "$scratch/lintian.log" >&2 || cat "$scratch/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi

# Upgrades keep the administrator's configuration: install into a scratch root with its own dpkg
# database, change a limit as an administrator would, install a newer build whose default
# configuration differs too, and read the limit back.
check_upgrade() {
  local inst=$scratch/inst admin=$scratch/admin newer=$scratch/newer
  mkdir -p "$inst" "$admin/info" "$admin/updates" "$admin/triggers"
  : >"$admin/status"
  : >"$admin/available"
  local dpkg_scratch=(dpkg --instdir="$inst" --admindir="$admin" --log=/dev/null
    --force-not-root --force-script-chrootless --force-depends --force-confold --force-confdef)
  DPKG_ROOT=$inst "${dpkg_scratch[@]}" -i "$deb" >"$scratch/dpkg1.log" 2>&1 ||
    { cat "$scratch/dpkg1.log" >&2; fail "dpkg -i into a scratch root"; return; }
  local ctl=$inst/usr/lib/korvent/korventctl conf=$inst/etc/korvent/KORVENT.kcfg
  "$ctl" config set chn2_dc 0.0421 --config "$conf" || { fail "korventctl config set"; return; }

  # The newer build: a higher version and a changed default configuration.
  dpkg-deb -R "$deb" "$newer"
  local version
  version=$(field Version)
  sed -i "s/^Version: .*/Version: ${version}+1/" "$newer/DEBIAN/control"
  "$ctl" config set korvent_control_sw_version next-build --config "$newer/etc/korvent/KORVENT.kcfg"
  (cd "$newer" && sed -i "/ etc\/korvent\/KORVENT.kcfg$/d" DEBIAN/md5sums &&
    md5sum etc/korvent/KORVENT.kcfg >>DEBIAN/md5sums)
  dpkg-deb --root-owner-group -b "$newer" "$scratch/newer.deb" >/dev/null
  DPKG_ROOT=$inst "${dpkg_scratch[@]}" -i "$scratch/newer.deb" >"$scratch/dpkg2.log" 2>&1 ||
    { cat "$scratch/dpkg2.log" >&2; fail "dpkg -i of the newer build"; return; }

  [[ $(dpkg-query --admindir="$admin" -W -f='${Version}' korvent) == "${version}+1" ]] ||
    fail "the newer build is not installed"
  [[ $("$ctl" config get chn2_dc --config "$conf") == 0.0421 ]] ||
    fail "the upgrade lost the edited limit chn2_dc"
  [[ -f $conf.dpkg-dist ]] || fail "dpkg kept no copy of the newer default (KORVENT.kcfg.dpkg-dist)"
  [[ $(readlink "$inst/usr/lib/korvent/KORVENT.kcfg") == /etc/korvent/KORVENT.kcfg ]] ||
    fail "the link beside the programs is gone after the upgrade"
}
check_upgrade

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package layout, conffile upgrade, lintian, desktop entry, AppStream, MIME type, udev rule and Python module: OK"
