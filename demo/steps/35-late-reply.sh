# A clock reply that comes after the controller gave up on it. Reuses the nimbo_sim of the power
# step; the chip answers in order, so the late reply arrives while the next switch waits.
say "A late clock reply: the switch that waited for it fails after 2 s; the switches after it must not"
show "$BIN/nimbo_sim" ctl clock-fault late 2500
printf '$ nimbo_power_test --gtest_filter=NimboPowerTest.TestGetClocks\n'
late_log="$DEVICE_ROOT/late-reply.log"
status=0
report=$("$BIN/nimbo_power_test" --gtest_filter=NimboPowerTest.TestGetClocks 2>"$late_log") \
    || status=$?
grep -E '^\[  FAILED  \] NimboPowerTest|^\[  PASSED|Which is|ePower' <<<"$report" || true
echo "(exit status $status; failed checks: $(grep -c ': Failure$' <<<"$report" || true) of the scenario's 10)"
grep -E 'timed out switching|late reply for clock mode' "$late_log" | log_text
