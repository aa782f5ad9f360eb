# Files and firmware: host files pushed to the chip's file system and read back there, a late
# answer, a deletion, and a firmware update that the chip runs after its restart. Reuses the
# nimbo_sim and nimbomanagerd of the earlier steps (manager_lines comes from the manager step).
files_dir="$DEVICE_ROOT/files-demo"
mkdir -p "$files_dir"
head -c 1048576 /dev/urandom >"$files_dir/camera.bin"
printf 'gain=4\nexposure=8\n' >"$files_dir/tuning.txt"
manager_seen=$(wc -l <"$manager_log")

say "nimboctl push fills shared-memory buffers from host files; the daemon hands them to the chip"
show "$BIN/nimboctl" push 5 "$files_dir/camera.bin" /data/cam/camera.bin \
    "$files_dir/tuning.txt" /data/cam/tuning.txt
show "$BIN/nimbo_sim" ctl files
show "$BIN/nimbo_sim" ctl file-get /data/cam/camera.bin "$files_dir/back.bin"
show cmp "$files_dir/camera.bin" "$files_dir/back.bin" && echo "(identical, byte for byte)"

say "A chip that answers after 300 ms: the daemon waits 200 ms, then the push fails"
show "$BIN/nimbo_sim" ctl file-fault late 300
show "$BIN/nimboctl" push 5 "$files_dir/tuning.txt" /data/late.txt || true
manager_lines

say "A FIFO given as a file is refused before anything is asked of the daemon"
mkfifo "$files_dir/fifo"
show "$BIN/nimboctl" push 5 "$files_dir/fifo" /data/fifo || true

say "nimboctl rm deletes a folder and everything below it; a second time the chip refuses: DELETE_PATH_FAILED"
show "$BIN/nimboctl" rm 5 /data/cam
show "$BIN/nimboctl" rm 5 /data/cam || true
manager_lines
show "$BIN/nimbo_sim" ctl files

say "Firmware update: the image's first slot begins with its version text"
printf 'NIMBO-SIM-VER-01.042.008\n' >"$files_dir/fw.img"
head -c 65536 /dev/urandom >>"$files_dir/fw.img"
show "$BIN/nimbo_sim" ctl status | grep -E '^fw-version'
echo "(a version text shorter than 24 characters does not meet the update's precondition)"
show "$BIN/nimboctl" update-firmware "$files_dir/fw.img" || true
manager_lines
show "$BIN/nimbo_sim" ctl set fw-version NIMBO-SIM-VER-01.042.007
show "$BIN/nimboctl" update-firmware "$files_dir/fw.img"
manager_lines
show "$BIN/nimbo_sim" ctl status | grep -E '^(state|fw-version)'
show "$BIN/nimbo_sim" ctl update
