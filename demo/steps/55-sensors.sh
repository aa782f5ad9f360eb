# The sensor core: its simulator behind QMI service 400, and libsnsclient's connection to it.
# The simulator keeps running for the steps after this one.
say "sensorcore_sim stands in for the sensor core behind its QMI service (id 400)"
background "$BIN/sensorcore_sim"
show "$BIN/sensorcore_sim" --wait-ready
show "$BIN/sensorcore_sim" ctl status
printf '$ sensorcore_sim ctl sensors | head -4\n'
"$BIN/sensorcore_sim" ctl sensors | head -4
show ls -l "$DEVICE_ROOT/dev/qmi"

sns_tests="$BIN/../tests/snsclient_test"
if [[ -x "$sns_tests" ]]; then
    say "libsnsclient's connection meets a service error, then no service (its own tests, log lines shown)"
    printf '$ snsclient_test --gtest_filter=SscConnectionTest.ReconnectsAfterAServiceError:...\n'
    "$sns_tests" --gtest_filter='SscConnectionTest.ReconnectsAfterAServiceError:SscConnectionTest.ServiceErrorsQueueOneReconnectionAndAFailureIsFinal' \
        2>/dev/null | grep -E '^\[(INFO|WARN|ERROR)\]|^\[ +(OK|FAILED) ' || true
fi
