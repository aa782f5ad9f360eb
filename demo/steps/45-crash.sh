# A chip crash while a service runs: the daemon hears the error event, tells the client, and
# power-cycles the chip. Reuses the nimbo_sim and nimbomanagerd of the earlier steps.
say "The chip crashes while service 5 runs: off at once, its channels gone, an error event raised"
client_c="$DEVICE_ROOT/client-c.log"
printf '$ nimboctl start 5 &   # client C\n'
background "$BIN/nimboctl" start 5 </dev/null >"$client_c" 2>&1
wait_for_line "$client_c" "service 5: started"
manager_lines >/dev/null
show "$BIN/nimbo_sim" ctl crash
wait_for_line "$client_c" "service 5: error 12"
wait_for_line "$manager_log" "operator(): Nimbo up"
# True once the daemon has parked the chip suspended again.
chip_suspended() { "$BIN/nimboctl" dump | grep -q '^chip: SUSPEND'; }
wait_until chip_suspended
show cat "$client_c"
manager_lines
show "$BIN/nimbo_sim" ctl status | grep -E '^(state|crashes|error-events)'
show "$BIN/nimboctl" dump

say "Each fatal report leaves a record: what the daemon knew when the chip failed, kept on disk"
show "$BIN/nimboctl" dump --faults
last_fault=$("$BIN/nimboctl" dump --faults | tail -n 1 | sed -e 's/^fault \([0-9]*\):.*/\1/')
show "$BIN/nimboctl" dump --fault "$last_fault"
show ls -l "$DEVICE_ROOT/data/vendor/nimbo/faults"
