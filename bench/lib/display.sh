# Sourced by bench/run: an X display of the run's own (Xvfb, openbox).

exec 3>"$work/displayno"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/displayno" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/displayno")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && break; sleep 0.1; done
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
export HOME=$work/home
mkdir -p "$HOME"
