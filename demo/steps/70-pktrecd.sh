# Packet capture: pktrecd runs the machine's tcpdump, linked in where the phone keeps it, captures
# a little loopback traffic in the always-on slot, then in the on-demand slot, and stops each again.
say "pktrecd starts and stops packet captures"

pktrecd_dir="$DEVICE_ROOT/data/vendor/pktrecd"
pktrecd_logs="$pktrecd_dir/logs"
pktrecd_tcpdump=$(command -v tcpdump || true)

# Waits up to 5 s for file $1 to appear while the starter $2 runs; false if it never did.
pktrecd_wait_for() {
    for _ in $(seq 50); do
        [[ -e "$1" ]] && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# A few connection attempts on loopback: each one is a SYN and a reset.
pktrecd_traffic() {
    for _ in 1 2 3; do (exec 3<>/dev/tcp/127.0.0.1/9) 2>/dev/null || true; done
}

if [[ -z "$pktrecd_tcpdump" ]]; then
    echo "(tcpdump is not installed here: scripts/setup --demo installs it. Skipping the capture.)"
else
    # What the phone's boot scripts provide: tcpdump in /system/bin and the program's directories.
    # Started as root, tcpdump drops to its own user before it writes, so that user gets the log
    # directory and may pass through the device root.
    mkdir -p "$DEVICE_ROOT/system/bin" "$pktrecd_logs" "$DEVICE_ROOT/data/vendor/tcpdump"
    ln -s "$pktrecd_tcpdump" "$DEVICE_ROOT/system/bin/tcpdump"
    if [[ $(id -u) -eq 0 ]] && id tcpdump >/dev/null 2>&1; then
        chmod o+x "$DEVICE_ROOT"
        chown tcpdump "$pktrecd_logs" "$DEVICE_ROOT/data/vendor/tcpdump"
    fi

    printf '$ pktrecd -sa &    # the always-on capture: runs until stopped\n'
    "$BIN/pktrecd" -sa &
    pktrecd_starter=$!
    if pktrecd_wait_for "$pktrecd_logs/tcpdump.pcap0" "$pktrecd_starter"; then
        printf '$ cat %s\n' "${pktrecd_dir#"$DEVICE_ROOT"}/pid_file_always_on"
        cat "$pktrecd_dir/pid_file_always_on"
        echo "    (the capture's process id, kept with no line end)"
        pktrecd_traffic
        # tcpdump hands packets over about once a second; give it time to write them.
        sleep 1.5
    fi
    show "$BIN/pktrecd" -ka
    pktrecd_status=0
    wait "$pktrecd_starter" || pktrecd_status=$?
    echo "(the starter 'pktrecd -sa' has ended, exit status $pktrecd_status)"
    if [[ -s "$pktrecd_logs/tcpdump.pcap0" ]]; then
        echo "The pid file is empty again, and the capture files are readable by all:"
        ls -l "$pktrecd_logs"
        printf '$ tcpdump -nn -r %s tcp and host 127.0.0.1\n' "${pktrecd_logs#"$DEVICE_ROOT"}/tcpdump.pcap0"
        tcpdump -nn -r "$pktrecd_logs/tcpdump.pcap0" tcp and host 127.0.0.1 2>/dev/null | head -n 6
    else
        echo "(No capture was made: tcpdump may not capture here, which takes root or the"
        echo " CAP_NET_RAW capability; its own message is above.)"
    fi

    say "The on-demand capture writes where a property says; stopping it clears the property"
    show "$BIN/setprop" vendor.tcpdump.output.dir /data/vendor/tcpdump
    printf '$ pktrecd -so &\n'
    "$BIN/pktrecd" -so &
    pktrecd_starter=$!
    if pktrecd_wait_for "$DEVICE_ROOT/data/vendor/tcpdump/tcpdump.pcap" "$pktrecd_starter"; then
        pktrecd_traffic
        sleep 1.5
    fi
    show "$BIN/pktrecd" -ko
    pktrecd_status=0
    wait "$pktrecd_starter" || pktrecd_status=$?
    echo "(the starter 'pktrecd -so' has ended, exit status $pktrecd_status)"
    printf '$ ls -l /data/vendor/tcpdump\n'
    ls -l "$DEVICE_ROOT/data/vendor/tcpdump"
    printf '$ getprop vendor.tcpdump.output.dir    # now empty\n'
    "$BIN/getprop" vendor.tcpdump.output.dir
fi

say "pktrecd opens no lock or pid file through a symbolic link"
mkdir -p "$pktrecd_dir"
printf 'not a pid file\n' >"$DEVICE_ROOT/data/vendor/precious"
rm -f "$pktrecd_dir/lock_file_on_demand" "$pktrecd_dir/pid_file_on_demand"
for pktrecd_link in lock_file_on_demand pid_file_on_demand; do
    printf '$ ln -s /data/vendor/precious /data/vendor/pktrecd/%s\n' "$pktrecd_link"
    ln -s "$DEVICE_ROOT/data/vendor/precious" "$pktrecd_dir/$pktrecd_link"
done
show "$BIN/setprop" vendor.tcpdump.output.dir /data/vendor/tcpdump
show "$BIN/pktrecd" -so
pktrecd_status=0
show "$BIN/pktrecd" -ko || pktrecd_status=$?
echo "(exit status $pktrecd_status: a stop that cannot tell the slot is idle and signals nothing exits 1)"
printf '$ cat /data/vendor/precious    # neither locked, truncated nor written\n'
cat "$DEVICE_ROOT/data/vendor/precious"
rm -f "$pktrecd_dir/lock_file_on_demand" "$pktrecd_dir/pid_file_on_demand"

say "pktrecd opens the on-demand capture file itself, never through a symbolic link"
echo "(tcpdump gets it as its standard output, so a link planted in the capture directory is no way"
echo " to have the capture written over another file)"
mkdir -p "$DEVICE_ROOT/data/vendor/tcpdump"
rm -f "$DEVICE_ROOT/data/vendor/tcpdump/tcpdump.pcap"
printf '$ ln -s /data/vendor/precious /data/vendor/tcpdump/tcpdump.pcap\n'
ln -s "$DEVICE_ROOT/data/vendor/precious" "$DEVICE_ROOT/data/vendor/tcpdump/tcpdump.pcap"
show "$BIN/setprop" vendor.tcpdump.output.dir /data/vendor/tcpdump
show "$BIN/pktrecd" -so
printf '$ cat /data/vendor/precious    # untouched; no capture started\n'
cat "$DEVICE_ROOT/data/vendor/precious"
rm -f "$DEVICE_ROOT/data/vendor/tcpdump/tcpdump.pcap" "$pktrecd_dir/lock_file_on_demand" \
    "$pktrecd_dir/pid_file_on_demand"
