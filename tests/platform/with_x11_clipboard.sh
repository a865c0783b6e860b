#!/bin/sh
# Puts TEXT on the X11 clipboard with xclip, runs the rest of the command line (a Windows test
# under Wine, which cannot start Linux programs itself) with CLIPBOARD_HOST_X11_TEXT_SET=1, then
# lets the clipboard go. Needs DISPLAY.
# Usage: with_x11_clipboard.sh TEXT COMMAND...
text=$1
shift
# -quiet keeps xclip in the foreground, where it can be waited for and ended.
printf '%s' "$text" | xclip -i -selection clipboard -quiet >/dev/null 2>&1 &
owner=$!
# Up to 20 s: xclip starts slowly on a busy machine.
seen=
for _ in $(seq 200); do
  seen=$(xclip -o -selection clipboard 2>/dev/null)
  [ "$seen" = "$text" ] && break
  sleep 0.1
done
if [ "$seen" != "$text" ]; then
  echo "with_x11_clipboard.sh: the clipboard did not take the text within 20 s; last read: '$seen'" >&2
  kill "$owner" 2>/dev/null
  exit 1
fi
CLIPBOARD_HOST_X11_TEXT_SET=1 "$@"
status=$?
kill "$owner" 2>/dev/null
wait "$owner" 2>/dev/null
exit $status
