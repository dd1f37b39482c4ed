# Shared body of the stand-in programs. Each call leaves, in the folder $SORABEL_FAKE_LOG, files
# named <program>-<start time in ns>-<pid>: .argv (the arguments, each ended by NUL), .stdin
# (everything read from standard input), .pid, .start (the time once the input has ended)
# and .end (the time it finishes; missing when it was killed).
# A standard input that contains SLOW makes it wait, with a child of its own, until killed;
# WAIT makes it take half a second.
export PATH  # each stand-in sets it to the system folders before it sources this
fake_record() {
  name=$1
  shift
  rec="$SORABEL_FAKE_LOG/$name-$(date +%s%N)-$$"
  printf '%s\0' "$@" > "$rec.argv.tmp" && mv "$rec.argv.tmp" "$rec.argv"
  cat > "$rec.stdin"
  echo $$ > "$rec.pid"
  date +%s%N > "$rec.start"
}
fake_behave() {
  if grep -q SLOW "$rec.stdin"; then
    sleep 60 &
    echo $! > "$rec.grandchild"
    wait
  elif grep -q WAIT "$rec.stdin"; then
    sleep 0.5
  fi
}
fake_finish() {
  date +%s%N > "$rec.end"
}
