# Charging control: the sample charging service registers itself in the device root's registry,
# and a client in another process talks to it over hardware binder, as 1.1 and as 1.0.
say "A charging client talks to the sample charging service in another process"

charging_log="$DEVICE_ROOT/vantor_battery_service.log"
printf '$ %s &\n' "vantor_battery_service"
background "$BIN/vantor_battery_service" 2>"$charging_log"
# shellcheck disable=SC2154  # demo_pids belongs to demo/run
charging_pid=${demo_pids[-1]}

# A client waits for the registration; give the service 5 s before the first call.
for _ in $(seq 50); do
    "$BIN/vantor_battery_client" --no-wait ping >/dev/null 2>&1 && break
    kill -0 "$charging_pid" 2>/dev/null || { cat "$charging_log"; break; }
    sleep 0.1
done
show "$BIN/vantor_battery_client" get
show "$BIN/vantor_battery_client" set-deadline 3600
show "$BIN/vantor_battery_client" --version 1.0 get
show "$BIN/vantor_battery_client" set-property 1 2 42
show "$BIN/vantor_battery_client" get-property 1 2
show "$BIN/vantor_battery_client" get-property 1 3 || echo "(exit status $?: never set)"
show "$BIN/vantor_battery_client" chain
say "The service writes its state into a descriptor the client sends in a handle"
show "$BIN/vantor_battery_client" dump
say "The registry under the device root, each live instance pinged"
show "$BIN/hidl_list"

say "When the service is gone, its registration is dead and lookups find nothing"
printf '$ kill %s\n' "$charging_pid"
kill "$charging_pid"
wait "$charging_pid" 2>/dev/null || true
show "$BIN/hidl_list" --no-ping
show "$BIN/vantor_battery_client" --no-wait ping || echo "(exit status $?)"
