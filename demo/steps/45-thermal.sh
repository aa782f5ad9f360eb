# Thermal protection: the clock mode follows the chip's temperature, and a thermal emergency
# stops every service. Reuses the nimbo_sim and nimbomanagerd of the earlier steps, and their
# helpers ($manager_log, manager_lines).

# Waits up to 15 s for TEXT among the daemon's lines not yet shown.
wait_for_new_line() {
    for _ in $(seq 300); do
        tail -n +"$((manager_seen + 1))" "$manager_log" | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    echo "(timed out waiting for: $1)"
}
# The monitor's last reading of the zones.
last_reading() {
    grep -E ' I NimboThermalMonitor *: .*\((Low|Medium|High|Critical)\) ' "$manager_log" | tail -n 1 \
        | log_text 'monitor: '
}
# A line of "nimbo_sim ctl status".
status_line() {
    printf '$ nimbo_sim ctl status | grep %s\n' "$1"
    "$BIN/nimbo_sim" ctl status | grep -E "^$1"
}

say "The simulator keeps the kernel's thermal zones and cooling devices under /sys/class/thermal"
show "$BIN/nimbo_sim" ctl thermal
manager_lines >/dev/null

say "A client starts service 5: the chip resumes, and the monitor reads the zones every 5 s"
client_c="$DEVICE_ROOT/client-c.log"
printf '$ nimboctl start 5 &   # client C\n'
background "$BIN/nimboctl" start 5 </dev/null >"$client_c" 2>&1
wait_for_new_line "Old thermal condition: 4, new thermal condition: 0"
manager_lines
last_reading
show "$BIN/nimboctl" thermal

say "kpx_cpu warms to 68 °C (Medium): the clock goes down to MediumHigh (3)"
show "$BIN/nimbo_sim" ctl thermal set kpx_cpu 68000
wait_for_new_line "new thermal condition: 1"
manager_lines
last_reading
status_line clock-mode

printf '$ nimboctl dump | grep -E "^(thermal|clock)"\n'
"$BIN/nimboctl" dump | grep -E '^(thermal|clock)'

say "78 °C (High): MediumLow (2)"
show "$BIN/nimbo_sim" ctl thermal set kpx_cpu 78000
wait_for_new_line "new thermal condition: 2"
manager_lines
last_reading
status_line clock-mode

say "Back to the model's reading (Low): Functional (4) again"
show "$BIN/nimbo_sim" ctl thermal set kpx_cpu model
wait_for_new_line "new thermal condition: 0"
manager_lines
last_reading
status_line clock-mode

say "kpx_ipu1 at 90 °C (Critical): every client hears onServiceError(19); 2 s later every service is stopped"
show "$BIN/nimbo_sim" ctl thermal set kpx_ipu1 90000
wait_for_line "$client_c" "service 5: error 19"
wait_for_new_line "Grace period of 2 seconds expired"
wait_for_line "$client_c" "service 5: stopped"
manager_lines
last_reading
show cat "$client_c"
status_line state
say "Still hot: the chip reads CRITICAL, suspended or not (the zones are read on demand), and nothing starts"
show "$BIN/nimboctl" thermal
show "$BIN/nimboctl" start 7 || true
show "$BIN/nimbo_sim" ctl thermal set kpx_ipu1 model
# The zone cools a step each second: let it fall below every threshold before the next step.
for _ in $(seq 300); do
    reading=$("$BIN/nimbo_sim" ctl thermal | awk '$2 == "kpx_ipu1" { print $3 }')
    [[ -n "$reading" && "$reading" -lt 60000 ]] && break
    sleep 0.05
done
