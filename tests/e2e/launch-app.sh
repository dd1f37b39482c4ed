#!/bin/sh
# Started by WebKitWebDriver in place of the app: runs the app (with the driver's environment
# and arguments), records its process id and, when it ends, its exit status.
"$SORABEL_E2E_APP" "$@" &
child=$!
echo "$child" > "$SORABEL_E2E_PID_FILE"
trap 'kill "$child" 2>/dev/null' TERM INT HUP
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
echo "$status" > "$SORABEL_E2E_EXIT_FILE"
exit "$status"
