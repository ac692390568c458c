#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Each room of src/ may include only the rooms below it (docs/architecture.md).
# An include that runs the other way, a test double in the program, or
# Ostrel reaching into korrin fails here, before it becomes a habit.
set -euo pipefail
src=${1:?usage: rooms.sh SRC_DIR}
cd "$src"

declare -A may=(
  [platform]=""
  [storage]="platform"
  [dial]="platform storage rules"
  [rules]="platform storage"
  [log]="platform storage rules"
  [history]="platform storage rules log"
  [restrict]="platform storage rules"
  [settings]="platform storage rules log restrict"
  [status]="platform storage rules"
  [app]="platform storage rules dial log history restrict settings status"
  [ostrel]=""
)

fail=0
for dir in */; do
  room=${dir%/}
  if [ -z "${may[$room]+set}" ]; then
    echo "src/$room: a room that docs/architecture.md does not place; add it to the table"
    fail=1
    continue
  fi
  allowed=" $room ${may[$room]} "
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$text")
    [ -d "$target" ] || continue          # a folder of the room's own, such as com/
    case "$allowed" in *" $target "*) ;; *)
      echo "src/$file:$line: $room may not include $target ($text)"
      fail=1 ;;
    esac
  done < <(grep -rnE '^#include "[a-z]+/' "$room" --include='*.h' --include='*.cpp' || true)
done

# The doubles of the tests are never part of the program.
if grep -rnE '#include "fakes/' . --include='*.h' --include='*.cpp'; then
  echo "a test double is included by the program"
  fail=1
fi
exit $fail
