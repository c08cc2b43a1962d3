#!/usr/bin/env bash
# The main job: prepares a program folder for the simulated boards (registry file,
# simulator file with a mix of outcomes, subscribers, a group, a spoken message and
# "Confirm.dat", a scheme, a users file) and runs a notification with that scheme.
#
#   scripts/main-job.sh [--build DIR] [--bin DIR] [--dir DIR] [--subscribers N] [--prepare-only]
#   scripts/main-job.sh --installed [--subscribers N]
#
# --build: the build tree whose bin/ holds zelan and zelan-prepare (default: build)
# --bin:   the folder zelan runs from instead, such as an installation's lib/zelan
# --dir:   the folder to prepare, created when missing (default: a new temporary one)
# --installed: the installed programs on PATH, as an ordinary user starts them: no
#          registry file is written, so the program folder is the one they choose by
#          themselves (the user's data folder), whose users file (made by the
#          administrator) the operator is added to
set -euo pipefail
SELF=$(realpath "$0")
cd "$(dirname "$SELF")/.."

# Runs zelan with the scheme, answers the end-of-run message, waits for the report
# and prints where the logs and the report are and how many were notified.
run_and_report() {
  command -v xdotool >/dev/null || { echo "missing xdotool: run scripts/install-deps.sh" >&2; exit 1; }
  local eventlog="" started=$SECONDS pid report="" dialog
  rm -rf "$PROG/Log" "$PROG/Reports"/*
  # The windows must reach the display (real or virtual) to be answered; a runtime
  # folder of its own keeps the single-instance lock apart from other sessions.
  mkdir -p -m 700 "$DIR/runtime"
  env -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$DIR/runtime" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    "$PROGRAMS/zelan" "/$SCHEME" >"$DIR/zelan.out" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  # The run's start and end are in the event log; then the message "Событие" waits for OK,
  # or "Вопрос" (the repeat question, when people were not notified) for No.
  logged() {
    eventlog=$(find "$PROG" -maxdepth 1 -iname '*sys.log' | head -1)
    [[ -n $eventlog ]] && iconv -f cp1251 -t utf-8 "$eventlog" | grep -q "$1"
  }
  stuck() {
    echo "$1; windows on screen:" >&2
    xdotool search --name . 2>/dev/null | while read -r w; do
      echo "  $(xdotool getwindowname "$w")" >&2
    done
    exit 1
  }
  until logged "Оповещение начато"; do
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "zelan ended early, see $DIR/zelan.out" >&2; exit 1; }
    ((SECONDS - started < 60)) || stuck "no run started within 60 s"
  done
  until logged "Оповещение закончено"; do
    sleep 1
    kill -0 "$pid" 2>/dev/null || { echo "zelan ended early, see $DIR/zelan.out" >&2; exit 1; }
    ((SECONDS - started < TIMEOUT)) || stuck "the run did not end within ${TIMEOUT} s"
  done
  while ((SECONDS - started < TIMEOUT)); do
    dialog=$(xdotool search --name "^(Событие|Вопрос)$" 2>/dev/null | head -1 || true)
    [[ -n $dialog ]] && break
    sleep 1
  done
  # Return is OK on "Событие"; on "Вопрос" the default button is Yes (a repeat), so Esc
  # answers No there.
  if [[ -n $dialog ]]; then
    if [[ $(xdotool getwindowname "$dialog") == "Вопрос" ]]; then
      xdotool windowfocus --sync "$dialog" key Escape
    else
      xdotool windowfocus --sync "$dialog" key Return
    fi
  fi
  started=$SECONDS
  while ((SECONDS - started < 60)); do
    report=$(find "$PROG/Reports" -name '*.xlsx' | head -1)
    [[ -n $report ]] && break
    sleep 1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  trap - EXIT
  local resultlog
  resultlog=$(find "$PROG/Log" -name '*.log' 2>/dev/null | head -1)
  echo "event log:       $eventlog"
  echo "result log:      ${resultlog:-none}"
  echo "report:          ${report:-none}"
  [[ -n $resultlog ]] || exit 1
  # Result log: 92-byte records; +4 the result, +17 the dial string (length byte first).
  /usr/bin/python3 - "$resultlog" "${report:-}" <<'PY'
import sys
log, report = sys.argv[1], sys.argv[2]
data = open(log, "rb").read()
notified, called = set(), set()
for i in range(0, len(data) - 91, 92):
    rec = data[i:i + 92]
    result = int.from_bytes(rec[4:8], "little", signed=True)
    number = rec[18:18 + min(rec[17], 30)].decode("cp1251")
    called.add(number)
    if result == 14:
        notified.add(number)
print(f"calls:           {len(data) // 92}")
print(f"notified:        {len(notified)} of {len(called)} subscribers called")
if report:
    import openpyxl
    wb = openpyxl.load_workbook(report)
    print("report sheets:   " + ", ".join(wb.sheetnames))
    # The summary sheet states the count; it must agree with the result log.
    stated = [str(c.value) for row in wb.worksheets[0].iter_rows() for c in row
              if str(c.value or "").startswith("Оповещено абонентов:")]
    if not stated or int(stated[0].split(":")[1]) != len(notified):
        sys.exit(f"the report does not state {len(notified)} notified: {stated}")
PY
  [[ -n $report ]]
}

BUILD=build
PROGRAMS=
DIR=
COUNT=30
PREPARE_ONLY=0
RUN_ONLY=0
INSTALLED=
TIMEOUT=${ZELAN_JOB_TIMEOUT:-600}
while (($#)); do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --bin) PROGRAMS=$2; shift 2 ;;
    --dir) DIR=$2; shift 2 ;;
    --subscribers) COUNT=$2; shift 2 ;;
    --prepare-only) PREPARE_ONLY=1; shift ;;
    --run-only) RUN_ONLY=1; shift ;;
    --installed) INSTALLED=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [[ -n $INSTALLED ]]; then
  BIN=$(dirname "$(realpath "$(command -v zelan-prepare)")")
  PROGRAMS=$(dirname "$(command -v zelan)")
else
  BIN=$(realpath "$BUILD/bin")
  PROGRAMS=$(realpath "${PROGRAMS:-$BIN}")
fi
[[ -n $DIR ]] || DIR=$(mktemp -d /tmp/zelan-main-job.XXXXXX)
mkdir -p "$DIR"
DIR=$(realpath "$DIR")
PROG=$DIR/program
[[ -n $INSTALLED ]] && PROG=${XDG_DATA_HOME:-$HOME/.local/share}/zelan
SCHEME="Учебное оповещение"
GROUP="Дежурные"
USER_NAME=operator
if [[ -n $INSTALLED ]]; then
  unset ZELAN_REGISTRY
else
  export ZELAN_REGISTRY=$DIR/registry.ini
fi
if ((RUN_ONLY)); then
  run_and_report
  exit
fi

for tool in python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done
PREPARE=$BIN/zelan-prepare
[[ -x $PREPARE ]] || { echo "no $PREPARE: build first" >&2; exit 1; }

mkdir -p "$PROG"/{Reports,Groups,NotifyScheme,Messages/Wav,Messages/Txt}

# The registry: the program folder under the product key.
[[ -n $INSTALLED ]] || cat >"$ZELAN_REGISTRY" <<EOF
[SOFTWARE\\ZELAN]
ProgrammDirectory=$PROG
EOF

# The simulated boards: two boards, six lines, a mix of outcomes that ends with
# every subscriber notified within three attempts.
cat >"$PROG/zelansim.ini" <<'EOF'
[Simulator]
TimeScale=0.02
InitMs=100
StartMs=100
[Board1]
Channels=4
[Board2]
Channels=2
[Rules]
*1=busy,notified
*2=noanswer,busy,notified
*3=noconfirm,notified
*4=hangup,notified
*5=dtmf+flag
EOF

# The main INI: log in as the operator without the login window; three attempts.
cat >"$PROG/ZELAN.ini" <<EOF
[DEVELOPER]
AutoLogin=$USER_NAME
[ID_SETTINGS]
SID_MAIN_MAX_CALLS_COUNT=3
SID_REPORT_AUTOSAVE=1
SID_REPORT_AUTOSHOW=0
EOF

# The spoken message and confirmation prompt (RIFF WAVE, PCM, mono, 16000 Hz, 16 bits),
# spoken through the program's own speech engine.
speak() { # text, output file
  "$PREPARE" speak "$1" "$2" --speed 150 >/dev/null
}
WAVE="$PROG/Messages/Wav/Учебная тревога.wav"
speak "Внимание! Учебная тревога. Просим прибыть на рабочее место." "$WAVE"
speak "Для подтверждения нажмите любую клавишу." "$PROG/Confirm.dat"

# Subscribers, their group, the scheme and the users file, written by the engine's
# own classes: each stored format has one reader and writer.
"$PREPARE" subscribers "$PROG/Users.dbf" "$COUNT" --group "$PROG/Groups/$GROUP.lst" >/dev/null
"$PREPARE" scheme "$PROG/NotifyScheme/$SCHEME.sch" --wave "$WAVE" --attempts 3 --pause 0 \
  --group "$GROUP" --sort "Абонент" --time-limit 10 >/dev/null
# The operator logs in automatically, so with an empty password, which the users file
# takes only when asked for by --no-password.
"$PREPARE" user "$PROG/ZELANUsers.dat" "$USER_NAME" all --no-password \
  --full-name "Оператор" >/dev/null

echo "program folder:  $PROG"
echo "registry file:   ${ZELAN_REGISTRY:-none}"
echo "scheme:          $SCHEME ($COUNT subscribers in group $GROUP)"
if ((PREPARE_ONLY)); then
  exit 0
fi

if [[ ! -x $PROGRAMS/zelan ]]; then
  echo "no $PROGRAMS/zelan: build it first" >&2
  exit 1
fi
# Without a display the run goes to a virtual one, where the script can answer the
# end-of-run message as an operator would.
if [[ -z ${DISPLAY:-} ]]; then
  command -v xvfb-run >/dev/null || { echo "missing xvfb-run: run scripts/install-deps.sh" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$SELF" --build "$BUILD" --bin "$PROGRAMS" \
    --dir "$DIR" --subscribers "$COUNT" --run-only ${INSTALLED:+--installed}
fi
run_and_report
