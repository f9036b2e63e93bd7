# Sourced by scripts/test: a private PulseAudio user daemon whose default
# source is a virtual microphone that speaks "hello world, this is a test" in
# a loop: a null sink's monitor, passed through a source of its own. The web
# view (its capture lists sources through GStreamer) leaves monitors out, as
# it leaves out what a desktop plays; through the plain source it sees a
# microphone where the program records from one, as on an ordinary desktop.
# Exports PULSE_SERVER (the recorder tests skip without it, and fail without
# it under CI=true) and
# ORVANE_TEST_SPEECH_RAW, the played speech as 16 kHz mono s16le, so tests can
# compare what they captured with what was spoken. Nothing system-wide changes.

orvane_pulse_dir="$ORVANE_TEST_RUNTIME/pulse"
mkdir -p "$orvane_pulse_dir/home" "$orvane_pulse_dir/xdg"
chmod 700 "$orvane_pulse_dir" "$orvane_pulse_dir/xdg"

espeak-ng -w "$orvane_pulse_dir/speech.wav" "hello world, this is a test"
sox -q "$orvane_pulse_dir/speech.wav" -r 16000 -c 1 -b 16 -e signed-integer \
  -t raw "$orvane_pulse_dir/speech16k.raw"
# One long gapless file: paplay restarting between loops would leave gaps that
# shift the speech against its expected period.
sox -q -r 16000 -c 1 -b 16 -e signed-integer -t raw "$orvane_pulse_dir/speech16k.raw" \
  "$orvane_pulse_dir/looped.wav" repeat 199

# As root the daemon warns that it is not meant to run that way; it works.
HOME="$orvane_pulse_dir/home" XDG_RUNTIME_DIR="$orvane_pulse_dir/xdg" \
  pulseaudio -n --daemonize=no --high-priority=yes --realtime=yes --exit-idle-time=-1 --use-pid-file=no \
  --log-target="file:$orvane_pulse_dir/pulse.log" \
  --load="module-native-protocol-unix socket=$orvane_pulse_dir/native auth-anonymous=1" \
  --load="module-null-sink sink_name=orvane_mic_sink rate=16000 channels=1" \
  --load="module-remap-source master=orvane_mic_sink.monitor source_name=orvane_mic source_properties=device.description=Test-Microphone" \
  >/dev/null 2>&1 &
orvane_pids+=($!)

export PULSE_SERVER="unix:$orvane_pulse_dir/native"
export ORVANE_TEST_SPEECH_RAW="$orvane_pulse_dir/speech16k.raw"

orvane_pulse_up=0
for _ in $(seq 100); do
  if pactl set-default-source orvane_mic >/dev/null 2>&1; then
    orvane_pulse_up=1
    break
  fi
  sleep 0.05
done
if [ "$orvane_pulse_up" -ne 1 ]; then
  # In CI a run without real capture would pass without testing it: stop here.
  # Elsewhere the capture tests skip instead of failing on a missing microphone.
  if [ "${CI:-}" = "true" ]; then
    echo "pulse.sh: PulseAudio did not start (see $orvane_pulse_dir/pulse.log); CI needs the test microphone" >&2
    cat "$orvane_pulse_dir/pulse.log" >&2 2>/dev/null || true
    return 1
  fi
  echo "pulse.sh: PulseAudio did not start (see $orvane_pulse_dir/pulse.log); capture tests will skip" >&2
  unset PULSE_SERVER ORVANE_TEST_SPEECH_RAW
fi

# The speaker: plays the long file again whenever it ends; a TERM also ends
# the paplay it is waiting for. It runs at a raised priority where allowed,
# so a busy machine (parallel test suites) does not starve it into silence.
orvane_speaker_nice=()
nice -n -10 true 2>/dev/null && orvane_speaker_nice=(nice -n -10)
(
  orvane_paplay=
  trap 'kill "$orvane_paplay" 2>/dev/null; exit 0' TERM
  while :; do
    # A latency of its own keeps the null sink rendering in small blocks (the
    # default of 2 s makes the monitor, our microphone, deliver in bursts
    # and stall), yet leaves room for a busy machine.
    "${orvane_speaker_nice[@]}" paplay -d orvane_mic_sink --latency-msec=150 --process-time-msec=20 \
      "$orvane_pulse_dir/looped.wav" &
    orvane_paplay=$!
    wait "$orvane_paplay" || sleep 0.2
  done
) >/dev/null 2>&1 &
orvane_pids+=($!)

# Wait until the speaker is actually playing, so the first capture test does
# not record the silence before it starts.
if [ "$orvane_pulse_up" -eq 1 ]; then
  for _ in $(seq 100); do
    if [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; then
      # A fresh daemon delivers the monitor's first second or so in a trickle;
      # read it once here so the tests see a microphone in its steady state.
      timeout 5 parec -d orvane_mic --rate=16000 --channels=1 --format=s16le \
        2>/dev/null | head -c 48000 >/dev/null || true
      break
    fi
    sleep 0.05
  done
fi
