#!/usr/bin/env bash
# A program folder made from an installed tree alone, the way the README
# says: `cmake --install` into it, its own vqtm_setup_folder, then
# ./VqtmDoorlock there without a display. The service must answer an
# EraseCard request on the port the set-up names, for a fresh folder (8886)
# and for one whose Option.ini already sets another port; the second is
# started with a display that cannot be reached, which it must say once and
# run without windows all the same.
#
# The service listens on every address of its machine; it runs here in a
# network namespace of its own, which has only a loopback interface.
#
#   InstalledFolderTest.sh <build folder> <installed_password_check program>
set -euo pipefail
build=$1
password_check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! unshare --user --map-root-user --net true 2>/dev/null; then
  echo "this machine gives no network namespace to run the service in: skipped"
  exit 77
fi

# Starts the service in `folder` inside a fresh network namespace, with
# DISPLAY set to `display` if one is given, sends an EraseCard request to
# `port` with the README's command, stops the service with SIGTERM and prints
# the reply. Fails when the service ends early, never listens, does not end
# cleanly, or has anything to say on standard error but the one line about an
# unreachable display.
serve_one_request() {
  local folder=$1 port=$2 display=${3:-}
  unshare --user --map-root-user --net env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    XDG_RUNTIME_DIR="$work/runtime" bash -c '
    set -euo pipefail
    folder=$1 port=$2 display=$3
    [ -z "$display" ] || export DISPLAY=$display
    ip link set lo up
    cd "$folder"
    ./VqtmDoorlock > service.out 2> service.err & service=$!
    # The service has nothing to say once it listens, so the port is what
    # tells; the limit only turns a hang into a failure.
    for _ in $(seq 2400); do
      nc -z 127.0.0.1 "$port" && break
      if ! kill -0 "$service" 2> /dev/null; then
        status=0
        wait "$service" || status=$?
        echo "the service ended at start with status $status; its output, errors and log:" >&2
        cat service.out service.err ./*.LOG >&2 || true
        exit 1
      fi
      sleep 0.1
    done
    printf "<Request type=\"EraseCard\"/>\0" | nc -N 127.0.0.1 "$port" | tr "\0" "\n"
    kill -TERM "$service"
    status=0
    wait "$service" || status=$?
    [ "$status" -eq 0 ] || { echo "the service ended with status $status:" >&2; cat service.err >&2; exit 1; }
    expected=""
    [ -z "$display" ] || expected="VqtmDoorlock: Could not reach the display $display; running without windows"
    [ "$(cat service.err)" = "$expected" ] || { echo "unexpected standard error:" >&2; cat service.err >&2; exit 1; }
  ' serve "$folder" "$port" "$display"
}

mkdir -m 700 "$work/runtime"

# A folder: `cmake --install` into it, a set-up that may find an Option.ini
# already there, and the port the set-up names.
check_folder() {
  local folder=$1 expected_port=$2 display=${3:-}
  cmake --install "$build" --prefix "$folder" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
  local installed
  for installed in VqtmDoorlock tmcard cardprobe vqtm_setup_folder vqtm_password_digest vqtm_doorlock_port \
                   Install.ini.in Client.sql LockDatabase.sql libvqtmexdll.so libtmex.so libvqtmdll.so; do
    [ -e "$folder/$installed" ] || fail "$installed is not installed"
  done

  # From elsewhere, so nothing is found in the working folder by chance.
  (cd / && "$folder/vqtm_setup_folder") > "$work/setup.log" || { cat "$work/setup.log"; fail "set-up"; }
  cat "$work/setup.log"
  grep -q "listens on TCP port $expected_port " "$work/setup.log" || fail "the set-up names another port than $expected_port"
  [ "$(stat -c %a "$folder/Install.ini")" = 600 ] || fail "Install.ini is readable by others"
  grep -q '@' "$folder/Install.ini" && fail "Install.ini keeps a placeholder of the template"

  # The initial administrator password printed once opens the windows; another does not.
  local password
  password=$(sed -n 's/^vqtm_setup_folder: the initial administrator password is: //p' "$work/setup.log")
  [ -n "$password" ] || fail "no initial administrator password printed"
  printf '%s\n' "$password" | "$password_check" "$folder" || fail "the service refuses the printed password"
  printf '%s\n' "${password}x" | "$password_check" "$folder" && fail "the service takes a wrong password"

  local reply
  reply=$(serve_one_request "$folder" "$expected_port" "$display") || fail "no service on port $expected_port"
  echo "reply: $reply"
  [[ $reply == *"<ResultCode>200</ResultCode>"* ]] || fail "no success reply to EraseCard on port $expected_port"
}

check_folder "$work/fresh" 8886

mkdir "$work/kept"
printf '[SysOption]\r\nDoorlockPortNo=9127\r\n[DoorlockOption]\r\nDataBaseFile=%s\r\nPortName=COM1\r\n' \
  "$work/kept/lock.db" > "$work/kept/Option.ini"
# Nothing listens in the namespace: X display 77 on its loopback address cannot be reached.
check_folder "$work/kept" 9127 127.0.0.1:77

echo "both folders served"
