# The manager against a reference model of arbitration and the service lifecycle: random
# sequences of calls from up to four clients and client deaths, compared after every step.
# Runs on its own simulator and device root (the test program's), not the demo's.
model_test="$BIN/../tests/nimbo_manager_model_test"
if [[ -x "$model_test" ]]; then
    say "The manager checked against its model after every step of 20 random sequences (seed 7)"
    printf '$ RC_PARAMS="seed=7 max_success=20 max_size=20" nimbo_manager_model_test --gtest_filter=ModelTest.InProcessCallsAndDeaths\n'
    RC_PARAMS="seed=7 max_success=20 max_size=20" "$model_test" \
        --gtest_filter=ModelTest.InProcessCallsAndDeaths 2>&1 | grep -E "model:|OK|PASSED|FAILED" || true
    say "The same with chip faults: error events, crashes, failing starts and transitions, delays"
    printf '$ RC_PARAMS="seed=7 max_success=20 max_size=20" nimbo_manager_model_test --gtest_filter=ModelTest.InProcessWithChipFaults\n'
    RC_PARAMS="seed=7 max_success=20 max_size=20" "$model_test" \
        --gtest_filter=ModelTest.InProcessWithChipFaults 2>&1 | grep -E "model:|OK|PASSED|FAILED" || true
    echo "A failure prints the shrunk steps as nimboctl shell and nimbo_sim ctl lines, and the seed"
    echo "that replays it."
    say "A short soak: 1000 sequences in two chunks with seeds of their own, run side by side"
    printf '$ scripts/model-soak --count 1000 --chunk 500 -j2 --seed 100\n'
    "$top/scripts/model-soak" --count 1000 --chunk 500 -j2 --seed 100 || true
    echo "Each chunk's line gives the seed that replays it; the soak also counts the sequences set"
    echo "aside because a loaded host missed the daemon's 100 ms channel open or 2.5 s watchdog."
fi
