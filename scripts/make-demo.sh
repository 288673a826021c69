#!/usr/bin/env bash
# Generates the demo hotel under var/ once: the data directory, the registry file that points
# the service at it, and the folder for the ODBC data source file the service writes.
set -euo pipefail
build=$1
demo=$2
top=$(pwd)
mkdir -p var
if [ ! -f "$demo/SYSTEM.DBF" ]; then
  echo "generating the demo hotel in $demo"
  "$build/mkhotel" "$demo" --rooms 60 --days 30 --seed 1
fi
datapath=$(cd "$demo" && pwd)
cat > var/registry.ini <<INI
[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WinSys]
DataPath=$datapath
INI
touch var/odbc.ini
echo "demo hotel: $datapath (registry file var/registry.ini)"
