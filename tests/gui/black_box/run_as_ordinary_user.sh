#!/usr/bin/env bash
# Runs a command as an ordinary user (nobody, no supplementary groups) with a scratch home that
# is also its temporary and runtime folder, on the offscreen platform: how an operator, not root,
# meets the installed program. Run as an ordinary user already, it runs the command as it is.
# Exit code 77 (skipped) when privileges cannot be dropped here.
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
  exec "$@"
fi
if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "setpriv or the user nobody is missing; not run" >&2
  exit 77
fi
# The tests read the source tree's data and the build's programs where they lie: a checkout in
# a folder only root may enter (e.g. one made by mktemp -d) cannot serve them to another user.
data="$(cd "$(dirname "$0")/../../.." && pwd)/data/KORVENT.config.xml"
if ! setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- \
    test -r "$data" -a -x "$1"; then
  echo "the user nobody cannot read this checkout ($data, $1); not run" >&2
  exit 77
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chown nobody "$home"
chmod 0700 "$home"
set +e
env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home" \
  QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- "$@"
status=$?
set -e
exit $status
