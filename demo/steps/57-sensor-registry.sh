# The sensor-core client library against the simulated sensor core: the sensors program lists the
# sensors by data type (looked up by SUID, named from their attributes), then writes a registry
# group, reads it back, and shows the file the registry keeps it in.
say "The sensor core: sensors and a registry group"

# The sensorcore_sim of the sensors step.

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