#!/usr/bin/env bash
# Lays out the program folder it is installed in for a first run, from that
# folder alone: an Install.ini with fresh random secrets (made from the
# installed template; the initial administrator password is printed once),
# "Client.db" with its tables, a small SQLite lock database with some rooms,
# an "Option.ini" that uses it, and a virtual card encoder on port 1 with a
# blank DS1991 button. Files that are already there are kept, so settings,
# databases and the card serial survive. Ends by naming the TCP port the
# service will listen on; fails when "Option.ini" sets no TCP port.
#
# Needs the sqlite3 command and the SQLite ODBC driver (libsqliteodbc).
set -euo pipefail
folder=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$0")

# Random text from the kernel's generator: `count` characters of `alphabet`,
# each equally likely (bytes past the last whole round of the alphabet are
# drawn again).
random_text() {
  local alphabet=$1 count=$2 text="" byte
  local limit=$((256 / ${#alphabet} * ${#alphabet}))
  while [ ${#text} -lt "$count" ]; do
    for byte in $(od -An -v -tu1 -N 32 /dev/urandom); do
      if [ "$byte" -lt "$limit" ] && [ ${#text} -lt "$count" ]; then
        text+=${alphabet:$((byte % ${#alphabet})):1}
      fi
    done
  done
  printf '%s' "$text"
}
digits() { random_text 0123456789 "$1"; }
hex() { random_text 0123456789ABCDEF "$1"; }
letters() { random_text ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz "$1"; }

sqlite_odbc_driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
if [ ! -f "$sqlite_odbc_driver" ]; then
  sqlite_odbc_driver=$(dpkg -L libsqliteodbc | grep '/libsqlite3odbc\.so$' | head -n 1)
fi

if [ ! -e "$folder/Install.ini" ]; then
  admin_password=$(letters 10)
  admin_digest=$(printf '%s\n' "$admin_password" | "$folder/vqtm_password_digest")
  # Secrets never sit in a file anyone else may read, not even for a moment.
  (
    umask 077
    sed -e "s|@CARD_PASSWORD@|$(digits 8)|" \
        -e "s|@MARKER_PASSWORD@|$(hex 16)|" \
        -e "s|@SYSTEM_MARKER@|$(hex 18)|" \
        -e "s|@SUBKEY_PASSWORD@|$(digits 8)|" \
        -e "s|@CIPHER_KEY@|$(hex 16)|" \
        -e "s|@SERIAL_CARD_PASSWORD@|$(digits 8)|" \
        -e "s|@LOCK_DATABASE_PASSWORD@|$(letters 16)|" \
        -e "s|@SQLITE_ODBC_DRIVER@|$sqlite_odbc_driver|" \
        -e "s|@ADMIN_PASSWORD_DIGEST@|$admin_digest|" \
        -e "s|@LOCK_PASSWORD@|$(digits 8)|" \
        -e "s|@COPYRIGHT@|Copyright (C) $(date +%Y)|" \
        -e "s|@COMPANY@|ZandrikOstrel|" \
        "$folder/Install.ini.in" > "$folder/Install.ini.new"
    mv "$folder/Install.ini.new" "$folder/Install.ini"
  )
  echo "$name: new installation settings in $folder/Install.ini"
  echo "$name: the initial administrator password is: $admin_password"
  echo "$name: (it is shown this once; only its digest is kept)"
fi

if [ ! -e "$folder/Client.db" ]; then
  sqlite3 "$folder/Client.db" < "$folder/Client.sql"
fi

if [ ! -e "$folder/lock.db" ]; then
  {
    cat "$folder/LockDatabase.sql"
    for floor in 1 2 3; do
      for room in 01 02 03 04 05; do
        echo "INSERT INTO TB_room VALUES('$floor$room', 0);"
      done
    done
  } | sqlite3 "$folder/lock.db"
fi

if [ ! -e "$folder/Option.ini" ]; then
  printf '[SysOption]\r\nDoorlockPortNo=8886\r\n[DoorlockOption]\r\nDataBaseFile=%s\r\nPortName=COM1\r\n' \
    "$folder/lock.db" > "$folder/Option.ini"
fi

if [ ! -e "$folder/encoder1.card" ]; then
  "$folder/tmcard" --port 1 put ds1991
fi

# The service's own reading of Option.ini, so the port shown is the one it
# listens on.
port=$("$folder/vqtm_doorlock_port" "$folder")
echo "$name: $folder is ready; the service listens on TCP port $port ([SysOption] DoorlockPortNo in Option.ini)"
