# The manager daemon: start-up, two clients, power votes, a client killed, an error event.
# Reuses the nimbo_sim started by the power step.
manager_log="$DEVICE_ROOT/nimbomanagerd.log"
# Waits up to 10 s for TEXT to appear in FILE.
wait_for_line() {
    for _ in $(seq 200); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
    echo "(timed out waiting for: $2)"
}
# The daemon's lines (info and above) written since the last call.
manager_seen=0
manager_lines() {
    local total
    total=$(wc -l <"$manager_log")
    tail -n +"$((manager_seen + 1))" "$manager_log" | head -n "$((total - manager_seen))" \
        | grep -E ' [EIW] NimboManagerServer *: ' | log_text || true
    manager_seen=$total
}

say "nimbomanagerd powers the chip on, opens the manager channel and parks the chip suspended"
# Camera and hardware-interface tracing for the processes started from here on; the timeline
# step draws what they record up to the watchdog step.
show "$BIN/setprop" debug.atrace.tags.enableflags 0xc00
background "$BIN/nimbomanagerd" 2>"$manager_log"
"$BIN/nimboctl" --wait dump >/dev/null
grep -E 'nimbomanagerd' "$manager_log" | log_text
manager_seen=$(wc -l <"$manager_log")
show "$BIN/nimboctl" dump
show "$BIN/nimbo_sim" ctl status | grep -E '^state'

say "Two clients start services 5 and 6; each stays connected and prints its callbacks"
client_a="$DEVICE_ROOT/client-a.log"
client_b="$DEVICE_ROOT/client-b.log"
printf '$ nimboctl start 5 &   # client A\n'
background "$BIN/nimboctl" start 5 </dev/null >"$client_a" 2>&1
pid_a=${demo_pids[-1]}
printf '$ nimboctl start 6 &   # client B\n'
background "$BIN/nimboctl" start 6 </dev/null >"$client_b" 2>&1
wait_for_line "$client_a" "service 5: started"
wait_for_line "$client_b" "service 6: started"
show cat "$client_a" "$client_b"
manager_lines
show "$BIN/nimbo_sim" ctl status | grep -E '^state'

say "Both vote to suspend: the first vote waits for the other service, the second suspends"
show "$BIN/nimboctl" suspend 5
show "$BIN/nimboctl" dump
show "$BIN/nimboctl" suspend 6
show "$BIN/nimbo_sim" ctl status | grep -E '^state'

say "Client A is killed while service 5 runs: the daemon stops the service for it"
printf '$ kill -9 %s   # client A\n' "$pid_a"
{ kill -9 "$pid_a"; wait "$pid_a"; } 2>/dev/null || true
wait_for_line "$manager_log" "Service 5 is dead"
manager_lines
show "$BIN/nimboctl" dump

say "What scripts such as the soak read: the same state as one JSON line, through the dump's option"
show "$BIN/hidl_list" --debug vendor.vantor_vellumix@1.0::IManagerService/default --json

say "Client C ends on Ctrl-C (SIGINT): it stops its service first, and the daemon logs an ordinary stop"
client_c="$DEVICE_ROOT/client-c.log"
printf '$ nimboctl start 7 &   # client C\n'
background "$BIN/nimboctl" start 7 </dev/null >"$client_c" 2>&1
pid_c=${demo_pids[-1]}
wait_for_line "$client_c" "service 7: started"
printf '$ kill -INT %s   # client C\n' "$pid_c"
kill -INT "$pid_c"
wait "$pid_c" 2>/dev/null || true
show cat "$client_c"
manager_lines

say "A command line that is wrong says what is wrong in its first line"
printf '$ nimboctl start five\n'
"$BIN/nimboctl" start five 2>&1 | head -n 1 || true

say "An error event: every client hears onServiceError(12); the chip is power-cycled, then suspended"
show "$BIN/nimbo_sim" ctl event 1
wait_for_line "$client_b" "service 6: error 12"
wait_for_line "$manager_log" "operator(): Nimbo up"
show cat "$client_b"
manager_lines
show "$BIN/nimboctl" dump
show "$BIN/nimbo_sim" ctl status | grep -E '^state'
