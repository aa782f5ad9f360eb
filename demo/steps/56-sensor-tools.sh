# Sensor tools: snswait waits for sensors to come up, snsregrw reads and writes the registers of a
# physical sensor chip, both against the sensor-core simulator.
say "snswait waits until the sensor core reports the sensors it was asked for"

# The sensorcore_sim of the sensors step.
tools_ctl() { printf '$ sensorcore_sim ctl %s\n' "$*"; "$BIN/sensorcore_sim" ctl "$@"; }

tools_ctl present proximity off
tools_ctl present camera_vsync off
printf '$ snswait all-c18 &    # proximity needs 2 sensors, camera_vsync 3: none is there yet\n'
"$BIN/snswait" all-c18 &
tools_wait=$!
sleep 0.5
tools_ctl present camera_vsync on
tools_ctl add-sensor proximity
sleep 0.5
kill -0 "$tools_wait" 2>/dev/null && echo "(snswait still waits: one proximity sensor of two)"
tools_ctl add-sensor proximity
tools_status=0
wait "$tools_wait" || tools_status=$?
echo "(snswait all-c18 has ended, exit status $tools_status)"

printf '$ snswait no_such_sensor &    # never comes; SIGINT stops it\n'
"$BIN/snswait" no_such_sensor &
tools_wait=$!
sleep 0.5
kill -INT "$tools_wait"
tools_status=0
wait "$tools_wait" || tools_status=$?
echo "(exit status $tools_status)"

tools_ctl silent on
printf '$ snswait accel &    # the sensor core takes the lookup but never answers; SIGINT still stops it at once\n'
"$BIN/snswait" accel &
tools_wait=$!
sleep 0.5
tools_start=$(date +%s%N)
kill -INT "$tools_wait"
tools_status=0
wait "$tools_wait" || tools_status=$?
echo "(exit status $tools_status after $(( ($(date +%s%N) - tools_start) / 1000000 )) ms; the lookup's own wait is 3 s)"
tools_ctl silent off

say "snsregrw reads and writes physical-sensor registers"
show "$BIN/snsregrw" pressure read 0xd0 1
show "$BIN/snsregrw" proximity write 0xc0 2 1e e7
tools_ctl registers proximity 0xc0 2
show "$BIN/snsregrw" accel write_confirm 0x61 1 02
tools_ctl register-status 3
show "$BIN/snsregrw" accel read 0x61 1
tools_ctl register-status off
show "$BIN/snsregrw" no_such_sensor read 0x10 1
show "$BIN/snsregrw" accel read 10 1
show "$BIN/snsregrw" accel read 0x10 -1    # a typo, not 255 bytes
tools_ctl register-error 77 # an error number the message package does not name
show "$BIN/snsregrw" gyro read 0x00 2
tools_ctl register-error off
