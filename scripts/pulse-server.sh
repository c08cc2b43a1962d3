# Sourced by scripts/test.sh: a private PulseAudio server for the tests that play and
# record. Output goes to a null sink; the input is a pipe source that reads what a
# test writes into the FIFO $ZELAN_TEST_PULSE_FIFO, byte for byte (16000 Hz mono s16le).
# Clients find the server through PULSE_SERVER; it is stopped by its PID.

pulse_server_start() {
  PULSE_TEST_DIR=$(mktemp -d /tmp/zelan-pulse.XXXXXX)
  local log=$PULSE_TEST_DIR/server.log
  HOME=$PULSE_TEST_DIR XDG_RUNTIME_DIR=$PULSE_TEST_DIR XDG_CONFIG_HOME=$PULSE_TEST_DIR/config \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --disable-shm=yes --log-target=stderr \
      -L "module-null-sink sink_name=zelan_out" \
      -L "module-pipe-source source_name=zelan_in file=$PULSE_TEST_DIR/in.fifo format=s16le rate=16000 channels=1" \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$PULSE_TEST_DIR/native" \
      >"$log" 2>&1 &
  PULSE_TEST_PID=$!
  local i
  for i in $(seq 50); do
    [[ -S $PULSE_TEST_DIR/native && -p $PULSE_TEST_DIR/in.fifo ]] && break
    sleep 0.1
  done
  if [[ ! -S $PULSE_TEST_DIR/native ]]; then
    echo "the test sound server did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  export PULSE_SERVER=unix:$PULSE_TEST_DIR/native
  export ZELAN_TEST_PULSE_FIFO=$PULSE_TEST_DIR/in.fifo
  pactl set-default-sink zelan_out
  pactl set-default-source zelan_in
}

pulse_server_stop() {
  if [[ -n ${PULSE_TEST_PID:-} ]]; then
    kill "$PULSE_TEST_PID" 2>/dev/null || true
    wait "$PULSE_TEST_PID" 2>/dev/null || true
    PULSE_TEST_PID=
  fi
  [[ -n ${PULSE_TEST_DIR:-} ]] && rm -rf "$PULSE_TEST_DIR"
  unset PULSE_SERVER ZELAN_TEST_PULSE_FIFO
}
