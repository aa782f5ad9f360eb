# Recovery: a dump reader that leaves early, clients that try to hold the daemon's binder thread,
# a chip turned off under a running service, and the daemon killed under a client. Reuses nimbo_sim and nimbomanagerd from the steps before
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

say "Clients that try to hold the daemon's one binder thread: another client is still served at once"
manager_iface='vendor.vantor_vellumix@1.0::IManagerService'
echo "Four clients ask for dumps in a loop into full pipes they never read (for 5 s), and one starts"
echo "service 7 with a callback whose endpoint never takes a connection (its listen backlog full):"
printf '$ hidl_hostile_client debug %s default 5 &   # four times
' "$manager_iface"
hostile_pids=()
for _ in 1 2 3 4; do
    "$TEST_BIN/hidl_hostile_client" debug "$manager_iface" default 5 >/dev/null 2>&1 &
    hostile_pids+=($!)
done
deaf_log="$recovery_dir/deaf.log"
printf '$ hidl_hostile_client deaf-call %s default 1 7 &
' "$manager_iface"
"$TEST_BIN/hidl_hostile_client" deaf-call "$manager_iface" default 1 7 >"$deaf_log" 2>&1 &
hostile_pids+=($!)
wait_for_line "$deaf_log" "returned"
show cat "$deaf_log"
printf '$ time nimboctl thermal
'
time "$BIN/nimboctl" thermal
echo "Within 5 s the client whose endpoint takes nothing is taken for dead and service 7 is stopped:"
wait_for_line "$manager_log" "Service 7 is dead"
grep -F 'took no connection' "$manager_log" | log_text | head -n 1 || true
manager_lines | grep -E 'Service (Client )?7' || true
echo "($(grep -c 'dump cut short' "$manager_log") dumps nobody read were dropped)"
for pid in "${hostile_pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
wait "${hostile_pids[@]}" 2>/dev/null || true
manager_seen=$(wc -l <"$manager_log")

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
grep -E 'already on|Nimbo up|suspend' "$manager_log" | log_text | head -n 3 || true
manager_seen=$(wc -l <"$manager_log")
show "$BIN/nimbo_sim" ctl services
show "$BIN/nimboctl" start 5 <<<"stop 5"
