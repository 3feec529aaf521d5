#!/usr/bin/env bash
# scripts/deps with stand-ins for dpkg-query, apt-get, sudo, id and sleep on
# the path: it asks dpkg what is missing, calls apt-get only for that, and
# waits while another package manager holds the lock. The stand-ins write
# each call to a journal; nothing touches the machine's packages.
#
#   DepsScriptTest.sh <scripts/deps>
set -euo pipefail
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}

mkdir "$work/bin"
# Every package is installed but those named in STANDIN_MISSING; the first of
# those dpkg knows as removed ("rc"), the others not at all, as dpkg-query
# tells them apart.
cat > "$work/bin/dpkg-query" <<'STANDIN'
#!/usr/bin/env bash
echo "dpkg-query $*" >> "$STANDIN_JOURNAL"
status=0 first=1
for package in "${@:3}"; do
  if grep -qxF "$package" <<< "${STANDIN_MISSING// /$'\n'}"; then
    if [ "$first" = 1 ]; then echo "$package rc "; first=0
    else echo "dpkg-query: no packages found matching $package" >&2; status=1; fi
  else
    echo "$package ii "
  fi
done
exit "$status"
STANDIN
# `update` is refused for the lock STANDIN_LOCKED_UPDATES times, then done;
# `install` ends with STANDIN_INSTALL_STATUS.
cat > "$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
echo "apt-get $*" >> "$STANDIN_JOURNAL"
if [[ " $* " == *" update "* ]]; then
  refused=$(grep -c "^apt-get update" "$STANDIN_JOURNAL")
  if [ "$refused" -le "${STANDIN_LOCKED_UPDATES:-0}" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
  fi
  exit 0
fi
exit "${STANDIN_INSTALL_STATUS:-0}"
STANDIN
cat > "$work/bin/sudo" <<'STANDIN'
#!/usr/bin/env bash
echo "sudo $1" >> "$STANDIN_JOURNAL"
exec "$@"
STANDIN
cat > "$work/bin/id" <<'STANDIN'
#!/usr/bin/env bash
echo "$STANDIN_UID"
STANDIN
cat > "$work/bin/sleep" <<'STANDIN'
#!/usr/bin/env bash
echo "sleep $*" >> "$STANDIN_JOURNAL"
STANDIN
chmod +x "$work/bin/"*

# Runs the script with the stand-ins; its status, output and error output
# and the journal are left in $status, $out, $err and $journal.
run_deps() {
  : > "$work/journal"
  status=0
  env PATH="$work/bin:$PATH" STANDIN_JOURNAL="$work/journal" "$@" bash "$deps" > "$work/out" 2> "$work/err" ||
    status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  journal=$(cat "$work/journal")
}

journal_lines() { grep -c "^$1" <<< "$journal" || true; }

case_name="nothing missing, as a user"
run_deps STANDIN_MISSING="" STANDIN_UID=1000
[ "$status" -eq 0 ] || fail "status $status: $err"
[ "$(journal_lines apt-get)" -eq 0 ] || fail "apt-get was called: $journal"
[ "$(journal_lines sudo)" -eq 0 ] || fail "sudo was called: $journal"
[ "$(journal_lines dpkg-query)" -eq 1 ] || fail "dpkg was not asked once: $journal"
[[ $out == "scripts/deps: all "*" packages are installed" ]] || fail "output: $out"
[ -z "$err" ] || fail "error output: $err"

case_name="two missing while another package manager holds the lock, as root"
run_deps STANDIN_MISSING="libsqliteodbc openbox" STANDIN_UID=0 STANDIN_LOCKED_UPDATES=2
[ "$status" -eq 0 ] || fail "status $status: $err"
expected="apt-get update -qq
sleep 5
apt-get update -qq
sleep 5
apt-get update -qq
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 libsqliteodbc openbox"
[ "$(grep -v '^dpkg-query' <<< "$journal")" = "$expected" ] || fail "calls: $journal"
[[ $err == *"another package manager holds the lock; waiting for it up to 600 s"* ]] || fail "no word of the wait: $err"
[ "$(grep -c "another package manager holds the lock" <<< "$err")" -eq 1 ] || fail "the wait is told more than once: $err"

case_name="one missing, as a user"
run_deps STANDIN_MISSING="strace" STANDIN_UID=1000
[ "$status" -eq 0 ] || fail "status $status: $err"
expected="sudo apt-get
apt-get update -qq
sudo apt-get
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 strace"
[ "$(grep -v '^dpkg-query' <<< "$journal")" = "$expected" ] || fail "calls: $journal"

case_name="the install fails"
run_deps STANDIN_MISSING="strace" STANDIN_UID=0 STANDIN_INSTALL_STATUS=100
[ "$status" -ne 0 ] || fail "reported success"
[[ $err == *"apt-get install failed (status 100)"* ]] || fail "the failed step is not named: $err"
[[ $err == *"VQTM_SKIP_DEPS=1"* ]] || fail "no word of VQTM_SKIP_DEPS=1: $err"
[[ $err == *"these packages must be installed then: strace"* ]] || fail "the missing packages are not named: $err"

case_name="the lock is never given up"
run_deps STANDIN_MISSING="strace" STANDIN_UID=0 STANDIN_LOCKED_UPDATES=1000000
[ "$status" -ne 0 ] || fail "reported success"
[ "$(journal_lines sleep)" -eq 120 ] || fail "did not wait 600 s in 5 s pauses: $(journal_lines sleep) pauses"
[ "$(journal_lines "apt-get install")" -eq 0 ] || fail "installed without package lists: $journal"
[[ $err == *"apt-get update failed (status 100)"* ]] || fail "the failed step is not named: $err"
[[ $err == *"Could not get lock"* ]] || fail "apt-get's reason is not shown: $err"
[[ $err == *"VQTM_SKIP_DEPS=1"* ]] || fail "no word of VQTM_SKIP_DEPS=1: $err"

case_name="no sudo for a user"
rm "$work/bin/sudo"
# Without sudo on the path: the stand-ins and the shell's own tools only.
mkdir "$work/tools"
for tool in bash env cat grep awk mktemp rm; do ln -s "$(command -v "$tool")" "$work/tools/$tool"; done
: > "$work/journal"
status=0
env PATH="$work/bin:$work/tools" STANDIN_JOURNAL="$work/journal" STANDIN_MISSING="strace" STANDIN_UID=1000 \
  "$work/tools/bash" "$deps" > "$work/out" 2> "$work/err" || status=$?
err=$(cat "$work/err")
journal=$(cat "$work/journal")
[ "$status" -ne 0 ] || fail "reported success"
[[ $err == *"needs root or sudo, and sudo is not installed"* ]] || fail "error output: $err"
[ "$(journal_lines apt-get)" -eq 0 ] || fail "apt-get was called: $journal"

[ "$failures" -eq 0 ] || exit 1
echo "all cases passed"
