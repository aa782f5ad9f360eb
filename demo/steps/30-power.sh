# Coprocessor power control: the simulator, and the power exerciser driving it.
say "nimbo_sim stands in for the coprocessor and its driver under the device root"
background "$BIN/nimbo_sim"   # the default, chip-like timings
show "$BIN/nimbo_sim" --wait-ready   # returns once the simulator serves
show "$BIN/nimbo_sim" ctl status
show ls -l "$DEVICE_ROOT/dev/kpx_sm" "$DEVICE_ROOT/sys/devices/virtual/misc/kpx_sm/error_event"

say "nimbo_power_test runs power-sequencing scenarios against it (its log goes to stderr)"
show "$BIN/nimbo_power_test" \
    --gtest_filter='NimboPowerTest.TestOnSuspendResumeOff:NimboPowerTest.TestGetClocks:NimboPowerTest.TestSetClockModeWhileInOffStateFails:NimboPowerTest.TestSetClockModeWhileInStandbyStateOkay' \
    2>/dev/null

say "The disabled stress scenario, asked for with five iterations"
printf '$ nimbo_power_test --gtest_also_run_disabled_tests --gtest_filter=*Stress* 5\n'
"$BIN/nimbo_power_test" --gtest_also_run_disabled_tests --gtest_filter='*Stress*' 5 2>&1 |
    grep -E 'Suspend iteration|PASSED|FAILED' || true

say "A count that is not a whole positive number is refused, so no stress run passes after none"
printf '$ nimbo_power_test --gtest_also_run_disabled_tests --gtest_filter=*Stress* 0\n'
status=0
refused=$("$BIN/nimbo_power_test" --gtest_also_run_disabled_tests --gtest_filter='*Stress*' 0 \
    2>&1) || status=$?
head -n 2 <<<"$refused"
echo "(exit status $status)"

say "Faults injected into the simulator show up as failed steps"
show "$BIN/nimbo_sim" ctl clock-fault error 13
show "$BIN/nimbo_sim" ctl fail set-state EIO
printf '$ nimbo_power_test --gtest_filter=NimboPowerTest.TestSetClocks:NimboPowerTest.TestOnOff\n'
status=0
report=$("$BIN/nimbo_power_test" --gtest_filter='NimboPowerTest.TestSetClocks:NimboPowerTest.TestOnOff' \
    2>/dev/null) || status=$?
grep -E '^\[  FAILED|Which is|Expected|ePower' <<<"$report" || true
echo "(exit status $status)"
show "$BIN/nimbo_sim" ctl clear-faults
