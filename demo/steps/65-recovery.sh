# Recovery: a dump reader that leaves early, a chip turned off under a running service, and the
# daemon killed under a client. Reuses nimbo_sim and nimbomanagerd from the steps before
# (manager_log, wait_for_line, manager_lines, chip_suspended); ends with a new daemon that later steps may use.
recovery_dir="$DEVICE_ROOT/recovery-demo"
mkdir -p "$recovery_dir"
manager_seen=$(wc -l <"$manager_log")
# The pid of the running program PROGRAM among those the demo started.
demo_pid_of() {
    local pid found=""
    for pid in "${demo_pids[@]}"; do
        [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$BIN/$1" ]] && found=$pid
    done
    echo "$found"
}

say "A dump whose reader closes its end at once: the daemon, which ignores SIGPIPE, keeps serving"
printf '$ hidl_list --debug vendor.vantor_vellumix@1.0::IManagerService/default | true\n'
"$BIN/hidl_list" --debug 'vendor.vantor_vellumix@1.0::IManagerService/default' | true || true
echo "The daemon is still registered and answers:"
printf '$ nimboctl dump | head -n 3\n'
"$BIN/nimboctl" dump | head -n 3 || true

say "The chip turned off under a running service: the watchdog notices, the client hears error 12"
client_e="$recovery_dir/client-e.log"
printf '$ nimboctl start 5 &   # client E\n'
background "$BIN/nimboctl" start 5 </dev/null >"$client_e" 2>&1
wait_for_line "$client_e" "service 5: started"
manager_lines >/dev/null
show "$BIN/nimbo_sim" ctl state off
wait_for_line "$client_e" "service 5: error 12"
wait_for_line "$manager_log" "operator(): Nimbo up"
show cat "$client_e"
manager_lines | grep -E 'Reason|operator\(\)' || true
echo "A later start succeeds (the client stops its service through its standard input):"
wait_until chip_suspended
show "$BIN/nimboctl" start 5 <<<"stop 5"

say "The daemon killed under a waiting client: the client leaves with a message; a new daemon starts from a cold chip"
client_f="$recovery_dir/client-f.log"
printf '$ nimboctl start 5 &   # client F\n'
"$BIN/nimboctl" start 5 </dev/null >"$client_f" 2>&1 &
pid_f=$!
wait_for_line "$client_f" "service 5: started"
show "$BIN/nimbo_sim" ctl services
daemon_pid=$(demo_pid_of nimbomanagerd)
printf '$ kill -9 %s   # nimbomanagerd\n' "$daemon_pid"
{ kill -9 "$daemon_pid"; wait "$daemon_pid"; } 2>/dev/null || true
status_f=0
wait "$pid_f" || status_f=$?
show cat "$client_f"
echo "(client F exited with status $status_f)"
manager_log="$DEVICE_ROOT/nimbomanagerd-2.log"
printf '$ nimbomanagerd 2>nimbomanagerd-2.log &\n'
background "$BIN/nimbomanagerd" 2>"$manager_log"
"$BIN/nimboctl" --wait dump >/dev/null
grep -E 'already on|Nimbo up|suspend' "$manager_log" | sed -E 's/^.*\] //' | head -n 3 || true
manager_seen=$(wc -l <"$manager_log")
show "$BIN/nimbo_sim" ctl services
show "$BIN/nimboctl" start 5 <<<"stop 5"
