# The trace recorded since the manager step (the property set there), drawn: the daemon's and
# its clients' sections on a lane per thread role (binder, status handler, thermal monitor,
# watchdog, reboot...), arrows from each call to the section serving it, the chip's state, each
# service's life, the clock mode, the thermal condition and zones, and the votes, fatal restarts
# and watchdog time-outs. The page (zoom with the wheel, drag to pan, search by name) stays in
# build/demo-timeline/ after the demo.
trace_file="$DEVICE_ROOT/sys/kernel/tracing/trace"
timeline_dir="$top/build/demo-timeline"

say "Tracing since the manager step: each process appends the kernel trace buffer's lines"
show "$BIN/setprop" debug.atrace.tags.enableflags 0   # processes started from now on record nothing
mkdir -p "$timeline_dir"
# The daemon's writer thread appends what it recorded every 50 ms.
sleep 0.1
cp "$trace_file" "$timeline_dir/trace.txt"
echo "$(grep -vc '^#' "$timeline_dir/trace.txt") lines in $trace_file; the instants among them:"
grep -E 'tracing_mark_write: I\|' "$timeline_dir/trace.txt" | grep -v '|log ' | sed -E 's/^ *//' | head -n 8
echo "... and $(grep -c 'tracing_mark_write: I|[0-9]*|log ' "$timeline_dir/trace.txt" || true) log lines, each an instant on its thread; the first warnings and errors:"
grep -E 'tracing_mark_write: I\|[0-9]+\|log [WE] ' "$timeline_dir/trace.txt" | sed -E 's/^ *//' | head -n 2 || true

say "trace2timeline turns it into Chrome trace-event JSON and a page to explore: a lane per chip state, service, clock, zone and thread role, arrows from calls to the sections serving them"
timeline_status=0
# Run beside the trace, so the page names it without the folder.
(cd "$timeline_dir" && show "$BIN/trace2timeline" --json timeline.json --html timeline.html \
    --title "nimbomanagerd during the demo" trace.txt) || timeline_status=$?
echo "(exit status $timeline_status)"
echo "The page: $timeline_dir/timeline.html"
