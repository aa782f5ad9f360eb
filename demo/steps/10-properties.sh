# Properties: one store under the device root, shared by every process.
say "Properties set by one process are read by another"
show "$BIN/setprop" vendor.nimbo.loglevel 3
show "$BIN/setprop" persist.vendor.radio.ril_log_enabled 7
show "$BIN/getprop" vendor.nimbo.loglevel
show "$BIN/getprop" vendor.nimbo.nosuspend false
show "$BIN/getprop"
printf '$ %s\n' "$BIN/setprop 'bad/name' 1"
"$BIN/setprop" 'bad/name' 1 || echo "(refused, exit status $?)"
