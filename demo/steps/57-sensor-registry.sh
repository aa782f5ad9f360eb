# The sensor-core client library against the simulated sensor core: the sensors program lists the
# sensors by data type (looked up by SUID, named from their attributes), then writes a registry
# group, reads it back, and shows the file the registry keeps it in.
say "The sensor core: sensors and a registry group"

# The simulator an earlier step left running, or one of our own for this step.
sensors_sim=""
if ! "$BIN/sensorcore_sim" ctl status >/dev/null 2>&1; then
    "$BIN/sensorcore_sim" 2>/dev/null &
    sensors_sim=$!
    demo_pids+=("$sensors_sim")
    for _ in $(seq 50); do
        "$BIN/sensorcore_sim" ctl status >/dev/null 2>&1 && break
        sleep 0.1
    done
fi

show "$BIN/sensors" list accel gyro ambient_light proximity registry
show "$BIN/sensors" registry write demo.accel.cal scale=1.02 offset=-3 label=factory
show "$BIN/sensors" registry write demo.accel.cal offset=4
echo "    (the group is read back first: the other items stay, and the one set gets version 2)"
show "$BIN/sensors" registry read demo.accel.cal
printf '$ cat %s\n' "/mnt/vendor/persist/sensors/registry/registry/demo.accel.cal"
cat "$DEVICE_ROOT/mnt/vendor/persist/sensors/registry/registry/demo.accel.cal"
echo "    (a registry that reports the write failed makes it fail:)"
show "$BIN/sensorcore_sim" ctl registry-fault failed
show "$BIN/sensors" registry write demo.accel.cal offset=5 || true
"$BIN/sensorcore_sim" ctl registry-fault none >/dev/null
if [[ -n "$sensors_sim" ]]; then
    kill "$sensors_sim"
    wait "$sensors_sim" || true
fi
