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
for _ in $(seq 100); do
  [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$text" ] && break
  sleep 0.1
done
CLIPBOARD_HOST_X11_TEXT_SET=1 "$@"
status=$?
kill "$owner" 2>/dev/null
wait "$owner" 2>/dev/null
exit $status
