# Radio log library: a radio process writes time-stamped lines into its own file under
# /data/vendor/radio/; past 15728640 bytes the file moves to NAME_old and a new one starts.
# vlogwrite is a small program on the library's class side.
say "librilvlog writes a radio process's lines into its own log file"

vlog_dir="$DEVICE_ROOT/data/vendor/radio"
mkdir -p "$vlog_dir"    # made by the phone's boot scripts
show "$BIN/setprop" persist.vendor.radio.ril_log_enabled 3
echo "(the library's own diagnostics go to the radio log buffer, shown here on stderr)"
show "$BIN/vlogwrite" demo_log "RIL[0] radio power on" "RIL[0] registered, LTE band 3"
printf '$ printf "RIL[1] SIM ready\\nRIL[1] signal -71 dBm\\n" | vlogwrite -q demo_log\n'
printf 'RIL[1] SIM ready\nRIL[1] signal -71 dBm\n' | "$BIN/vlogwrite" -q demo_log
printf '$ cat /data/vendor/radio/demo_log\n'
cat "$vlog_dir/demo_log"

say "Time stamps are in the local time that TZ gives the process"
show env TZ=UTC0 "$BIN/vlogwrite" -q tz_log "RIL[0] stamped in UTC"
show env TZ=IST-5:30 "$BIN/vlogwrite" -q tz_log "RIL[0] stamped 5:30 east of UTC"
printf '$ cat /data/vendor/radio/tz_log\n'
cat "$vlog_dir/tz_log"

say "Past 15728640 bytes the log moves to demo_log_old and a new file starts"
printf '$ truncate -s 15728640 /data/vendor/radio/demo_log    # as if it had filled up\n'
truncate -s 15728640 "$vlog_dir/demo_log"
vlog_crossing="RIL[0] this line takes the file past the limit"
show "$BIN/vlogwrite" -q demo_log "$vlog_crossing" "RIL[0] the first line of the new file"
printf '$ ls -l /data/vendor/radio\n'
ls -l "$vlog_dir"
echo "The old file ends with the line that crossed the limit (time stamp, message, line feed):"
vlog_tail=$((22 + ${#vlog_crossing} + 1))
printf '$ tail -c %d /data/vendor/radio/demo_log_old\n' "$vlog_tail"
tail -c "$vlog_tail" "$vlog_dir/demo_log_old"
printf '$ cat /data/vendor/radio/demo_log\n'
cat "$vlog_dir/demo_log"

say "A rotation whose rename is refused starts the file again: it never grows past the limit"
printf '$ truncate -s 15728640 /data/vendor/radio/bound_log\n'
truncate -s 15728640 "$vlog_dir/bound_log"
printf '$ mkdir -p /data/vendor/radio/bound_log_old/kept    # a folder in the way of the rename\n'
mkdir -p "$vlog_dir/bound_log_old/kept"
show "$BIN/vlogwrite" -q bound_log "RIL[0] this line crosses the limit" "RIL[0] the file starts again"
echo "(one error, in the radio log buffer; the file now holds only the line after the rotation:)"
printf '$ cat /data/vendor/radio/bound_log\n'
cat "$vlog_dir/bound_log"
rm -rf "$vlog_dir/bound_log" "$vlog_dir/bound_log_old"

say "With the property at 0 logging is off and nothing is written"
show "$BIN/setprop" persist.vendor.radio.ril_log_enabled 0
vlog_status=0
show "$BIN/vlogwrite" -q demo_log "RIL[0] dropped" || vlog_status=$?
echo "(exit status $vlog_status; the file is unchanged:)"
printf '$ cat /data/vendor/radio/demo_log\n'
cat "$vlog_dir/demo_log"
