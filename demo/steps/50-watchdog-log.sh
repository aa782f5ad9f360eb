# The chip's log in the phone's log, the heartbeat watchdog, and a chip that disappears.
# Reuses nimbo_sim and nimbomanagerd from the steps before (manager_log, wait_for_line).
# The daemon's lines matching a pattern, written since line FROM of its log.
daemon_lines_since() {
    tail -n +"$(($1 + 1))" "$manager_log" | grep -E "$2" | log_text || true
}

say "While a service runs, the chip's log server sends its records to the daemon, which writes them to the log"
client_c="$DEVICE_ROOT/client-c.log"
printf '$ nimboctl start 7 &   # client C\n'
background "$BIN/nimboctl" start 7 </dev/null >"$client_c" 2>&1
wait_for_line "$client_c" "service 7: started"
from=$(wc -l <"$manager_log")
printf '$ nimbo_sim ctl log\n'
"$BIN/nimbo_sim" ctl log | grep -E '^log-(channel|destination|level)'
show "$BIN/nimbo_sim" ctl log-emit 0 4 nimbo_isp frame 42 done in 3.1 ms
show "$BIN/nimbo_sim" ctl log-emit 1 5 nimbo_modem link up
show "$BIN/nimbo_sim" ctl log-emit 0 2 nimbo_isp a verbose detail   # below the level
show "$BIN/nimbo_sim" ctl log-malformed tag                          # dropped by the daemon
show "$BIN/nimbo_sim" ctl log-emit 0 6 nimbo_isp lens driver timeout
wait_for_line "$manager_log" "lens driver timeout"
echo "The daemon's log: the chip's tag and priority, its time, process and thread, and the text:"
tail -n +"$((from + 1))" "$manager_log" | grep -F 'NIMBO (' | sed -E 's/^\S+ \S+ +[0-9]+ +[0-9]+ (\S) (\S+) *: (NIMBO \()/  \2 \1  \3/'

say "Each heartbeat is echoed by the chip; silenced, the watchdog fires within 2.5 s and the chip is power-cycled"
show "$BIN/nimbo_sim" ctl status | grep -E '^heartbeats'
from=$(wc -l <"$manager_log")
show "$BIN/nimbo_sim" ctl heartbeat-silent on
wait_for_line "$manager_log" "Reason: watchdog timeout"
wait_for_line "$client_c" "service 7: error 12"
wait_for_line "$manager_log" "operator(): Nimbo up"
daemon_lines_since "$from" 'Reason: watchdog|operator\(\)'
show cat "$client_c"
show "$BIN/nimbo_sim" ctl heartbeat-silent off
show "$BIN/nimbo_sim" ctl status | grep -E '^state'

say "The chip disappears under a running service: the watchdog notices, failing restarts are spaced out"
client_d="$DEVICE_ROOT/client-d.log"
printf '$ nimboctl start 5 &   # client D\n'
background "$BIN/nimboctl" start 5 </dev/null >"$client_d" 2>&1
wait_for_line "$client_d" "service 5: started"
sim_pid=""
for pid in "${demo_pids[@]}"; do
    [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$BIN/nimbo_sim" ]] && sim_pid=$pid
done
from=$(wc -l <"$manager_log")
printf '$ kill -9 %s   # nimbo_sim\n' "$sim_pid"
{ kill -9 "$sim_pid"; wait "$sim_pid"; } 2>/dev/null || true
wait_for_line "$manager_log" "Reason: watchdog timeout"
wait_for_line "$client_d" "service 5: error 12"
echo "(watching the restarts for 8 s)"
sleep 8
echo "Power cycles in those 8 s: $(daemon_lines_since "$from" 'About to shutdown nimbo' | wc -l)"
daemon_lines_since "$from" 'Reason: watchdog|between restarts'

say "A new simulator: the next restart succeeds and the chip is parked suspended again"
printf '$ nimbo_sim --transition-ms 20 &\n'
background "$BIN/nimbo_sim" --transition-ms 20 2>"$DEVICE_ROOT/nimbo_sim-2.log"
wait_for_line "$manager_log" "restart succeeded after"
daemon_lines_since "$from" 'restart succeeded'
show "$BIN/nimbo_sim" ctl status | grep -E '^state'
show "$BIN/nimboctl" dump
