#!/usr/bin/env bash
# End-to-end cases of pnxfer: every folder under the cases directory is one
# run of the converter in a fresh scratch directory, checked for its exit
# status, standard output, standard error, the output file and every other
# file of the scratch directory.
#
#   run_cli_tests.sh --cases DIR --work DIR [--sample FILE] [--emulated]
#                    [--only NAME]... --fixtures CMD... --converter CMD...
#   run_cli_tests.sh --work DIR [--sample FILE] --prepare --fixtures CMD...
#   run_cli_tests.sh --cases DIR --work DIR --fixture-set DIR [--emulated]
#                    --only NAME --converter CMD...
#
# The first form writes the fixture set and runs the cases (all, or the
# named ones).  The other two split that in two, as ctest runs the cases
# (cmake/cli_cases.cmake): --prepare writes the fixture set once (and checks
# the sample), then each case runs on its own against that set, in a work
# folder of its own, so that cases can run in parallel and each failure
# names its case.
#
#   --cases DIR      the case folders (tests/cli/cases)
#   --work DIR       scratch space, emptied first (with --fixture-set only
#                    the case's own folder in it, cases/NAME, is emptied)
#   --sample FILE    the bundled sample, compared with the fixture set's copy
#   --prepare        write the fixture set into DIR/fixtures of --work, check
#                    the sample, and run no case
#   --fixture-set DIR  a fixture set already written (by --prepare)
#   --emulated       the converter runs under an emulator (wine): its CR LF
#                    line ends on standard output and error are turned back
#                    into LF, and the POSIX-only cases are skipped
#   --fixtures CMD   the command that writes the fixture set into the
#                    directory given as its last argument (make_fixture_set)
#   --converter CMD  the command that runs the converter; the case's
#                    arguments are appended
#   --only NAME      run only the named case (may be repeated), before
#                    --fixtures; when every case it names is skipped, the
#                    exit status is 77
#   --pipe-exec FILE the pipe_exec helper, for the cases with a "wrap" file
#   --substitute KEY VALUE  KEY in an expected standard output or error,
#                    or in an expected file other than .nrv, stands for
#                    VALUE (may be repeated)
#
# A case folder holds (every file optional but "status"):
#   args         the arguments, one a line, each decoded like printf %b
#                (so "\n" in a line is a line feed); no file: no arguments
#   files        what to put into the scratch directory first, one a line:
#                  fixture NAME [DEST]   a file of the fixture set
#                  text DEST CONTENT     a file holding CONTENT (printf %b)
#                  mkdir DEST            a directory
#                  symlink TARGET DEST   a symbolic link
#                  hardlink SRC DEST     a second name of an existing file
#                  fifo DEST             a named pipe
#                  chmod MODE DEST       permission bits, once all is made
#                DEST is decoded like printf %b.
#   env          NAME=VALUE lines added to the environment (the default is
#                TZ=UTC0 and LC_ALL=C)
#   status       the expected exit status
#   stdout       the expected standard output (none: empty)
#   stderr       the expected standard error (none: empty)
#   expected.nrv the expected output file, with LF line ends: the real file
#                must end every line in CR LF and equal this file once each
#                LF is made CR LF
#   output       the path of that output file in the scratch directory
#                (printf %b); default: the second argument
#   creates      files the run makes whose contents are not compared, one a
#                line (printf %b); each must exist afterwards with every
#                line in CR LF
#   removed      files of the scratch directory that the run must remove
#   empty        files that must be left in place, emptied (a failed write
#                whose file could not be removed)
#   merged       present: standard error goes to standard output's file, as
#                in "cmd > log 2>&1", so that "stdout" shows the order of
#                both streams' lines ("stderr" then stays empty)
#   stdin        a file of the scratch directory that standard input reads
#                (printf %b); default: /dev/null
#   stdout_prefix  standard output is a file that already holds these bytes
#                and the run appends to it (>>); "stdout" then holds them too
#   wrap         the words of a pipe_exec mode that the converter runs under
#                (broken-stdout, broken-stderr, closed-stdout, full-stdout,
#                fifo-reader PATH BYTES, signal-at-fifo PATH SIGNAL)
#   unprivileged the converter runs as the user nobody with the scratch
#                directory handed over to it, so that permission bits hold
#                when the tests run as root; skipped where that cannot be
#   posix        present: the case needs POSIX files or devices and is
#                skipped under an emulator
#   windows      present: the case needs the Windows program (wildcards it
#                expands itself) and runs only under an emulator
#   expected/    files the run makes or changes, by their path in the
#                scratch directory (the directories above them may be new):
#                each must equal its file there byte for byte, but for a
#                name ending in .nrv, which is compared as expected.nrv is
#   fsize_blocks the converter runs under `ulimit -f` with this many blocks
#                and SIGXFSZ ignored, so that its writes fail part-way
# Every other file of the scratch directory must be left exactly as it was,
# and no other file may appear.
#
# Under an emulator, a case whose run printed nothing at all, on either
# stream, where it expects output or another exit status runs once more
# from a fresh scratch directory: that is how a run ends that wine lost (a
# broken connection to its server ends the process at once, with status 0
# or 1), while the programs always say why they fail.  The runner prints a WINE-LOST line for it, and
# a second such run fails the case.
set -u

cases_dir=""
work_dir=""
sample_file=""
emulated=0
only=()
pipe_exec=""
substitute_keys=()
substitute_values=()
fixtures_cmd=()
fixture_set=""
prepare=0
converter_cmd=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cases) cases_dir=$2; shift 2 ;;
    --work) work_dir=$2; shift 2 ;;
    --prepare) prepare=1; shift ;;
    --fixture-set) fixture_set=$2; shift 2 ;;
    --sample) sample_file=$2; shift 2 ;;
    --emulated) emulated=1; shift ;;
    --only) only+=("$2"); shift 2 ;;
    --pipe-exec) pipe_exec=$2; shift 2 ;;
    --substitute) substitute_keys+=("$2"); substitute_values+=("$3"); shift 3 ;;
    --fixtures)
      shift
      while [ $# -gt 0 ] && [ "$1" != "--converter" ]; do fixtures_cmd+=("$1"); shift; done ;;
    --converter)
      shift
      converter_cmd=("$@"); break ;;
    *) echo "run_cli_tests.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
usage() {
  echo "usage: run_cli_tests.sh --cases DIR --work DIR [--sample FILE] [--emulated] [--only NAME]... --fixtures CMD... --converter CMD..." >&2
  echo "       run_cli_tests.sh --work DIR [--sample FILE] --prepare --fixtures CMD..." >&2
  echo "       run_cli_tests.sh --cases DIR --work DIR --fixture-set DIR [--emulated] --only NAME... --converter CMD..." >&2
  exit 2
}
if [ -z "$work_dir" ]; then usage; fi
if [ $prepare -eq 1 ]; then
  [ ${#fixtures_cmd[@]} -gt 0 ] || usage
elif [ -z "$cases_dir" ] || [ ${#converter_cmd[@]} -eq 0 ] ||
     { [ ${#fixtures_cmd[@]} -eq 0 ] && [ -z "$fixture_set" ]; }; then
  usage
fi
[ -n "$cases_dir" ] && cases_dir=$(cd "$cases_dir" && pwd)

passed=0
failed=0
skipped=0

if [ -n "$fixture_set" ]; then
  [ -d "$fixture_set" ] || {
    echo "run_cli_tests.sh: no fixture set in $fixture_set (the setup test writes it)" >&2
    exit 1
  }
  fixtures=$(cd "$fixture_set" && pwd)
  mkdir -p "$work_dir" || exit 2
  work_dir=$(cd "$work_dir" && pwd)
else
  rm -rf "$work_dir"
  mkdir -p "$work_dir/fixtures" || exit 2
  work_dir=$(cd "$work_dir" && pwd)
  fixtures="$work_dir/fixtures"

  if ! "${fixtures_cmd[@]}" "$fixtures"; then
    echo "run_cli_tests.sh: the fixture set could not be written" >&2
    echo "0 passed, 1 failed"
    exit 1
  fi
fi

# The bundled sample must be the fixture set's sample, byte for byte.
if [ -n "$sample_file" ] && [ ${#only[@]} -eq 0 ] && [ -z "$fixture_set" ]; then
  if cmp -s "$sample_file" "$fixtures/sample.res"; then
    echo "PASS sample_in_sync"
    passed=$((passed + 1))
  else
    echo "FAIL sample_in_sync: $sample_file differs from make_fixture_set's sample.res"
    echo "     (regenerate it with: make_fixture_set --sample $sample_file)"
    failed=$((failed + 1))
  fi
fi

# One line per entry of a directory tree: path, kind and contents.
snapshot() {
  (cd "$1" && find . -mindepth 1 -print0 | sort -z | while IFS= read -r -d '' path; do
    if [ -L "$path" ]; then
      printf '%q link %q\n' "$path" "$(readlink "$path")"
    elif [ -d "$path" ]; then
      printf '%q dir\n' "$path"
    elif [ -f "$path" ]; then
      printf '%q file %s\n' "$path" "$(sha256sum < "$path" | cut -d' ' -f1)"
    else
      printf '%q other\n' "$path"
    fi
  done)
}

# Drops the snapshot lines of the given paths.
without_paths() {
  local snapshot_text=$1
  shift
  local path quoted
  for path in "$@"; do
    quoted=$(printf '%q' "./${path#./}")
    snapshot_text=$(printf '%s\n' "$snapshot_text" | P=$quoted awk '$1 != ENVIRON["P"]')
  done
  printf '%s\n' "$snapshot_text" | sed '/^$/d'
}

# True when every line of the file ends in CR LF and no other CR or LF occurs.
all_crlf() {
  local file=$1
  [ -s "$file" ] || return 1
  [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n')" = "0d0a" ] || return 1
  # Taking out every CR LF pair must leave no CR and no LF behind.
  [ "$(sed -z 's/\r\n//g' "$file" | tr -d -c '\r\n' | wc -c)" -eq 0 ]
}

# Whether the emulated run left the known mark of a run that wine lost: not
# one byte on standard output or error (beyond a stdout_prefix) although the
# case expects some.  A Windows process whose connection to the wine server
# breaks ends at once, with status 0 and nothing written; a program of ours
# that fails prints why.
lost_by_wine() {
  local dir=$1 case_work=$2 status=$3
  [ $emulated -eq 1 ] || return 1
  [ -s "$dir/stdout" ] || [ -s "$dir/stderr" ] ||
    [ "$status" != "$(tr -d ' \r\n' < "$dir/status")" ] || return 1
  local prefix_bytes=0
  [ -f "$dir/stdout_prefix" ] && prefix_bytes=$(wc -c < "$dir/stdout_prefix")
  [ "$(wc -c < "$case_work/stdout.raw")" -eq "$prefix_bytes" ] &&
    [ ! -s "$case_work/stderr.raw" ]
}

# Runs one case; a case that wine lost (lost_by_wine) runs once more, from
# a fresh scratch directory, and says so, so that the retry stays visible
# in the log.  A retry that fails again fails the case as usual.
run_case() {
  local attempt=${3:-1}
  local name=$1 dir=$2
  local case_work="$work_dir/cases/$name"
  local scratch="$case_work/scratch"
  local problems=()
  rm -rf "$case_work"
  mkdir -p "$scratch"

  if [ -e "$dir/posix" ] && [ $emulated -eq 1 ]; then
    echo "SKIP $name (POSIX only)"
    skipped=$((skipped + 1))
    return
  fi
  if [ -e "$dir/windows" ] && [ $emulated -eq 0 ]; then
    echo "SKIP $name (Windows only)"
    skipped=$((skipped + 1))
    return
  fi

  # Arguments.
  local args=() line
  if [ -f "$dir/args" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      args+=("$(printf '%b' "$line"; printf x)")
      args[-1]=${args[-1]%x}
    done < "$dir/args"
  fi

  # Scratch directory contents.
  if [ -f "$dir/files" ]; then
    local kind a b c
    while IFS= read -r line || [ -n "$line" ]; do
      [ -z "$line" ] && continue
      read -r kind a b c <<< "$line"
      case "$kind" in
        fixture) cp "$fixtures/$a" "$scratch/$(printf '%b' "${b:-$a}")" ;;
        text) read -r kind a c <<< "$line"; printf '%b' "$c" > "$scratch/$(printf '%b' "$a")" ;;
        mkdir) mkdir -p "$scratch/$(printf '%b' "$a")" ;;
        symlink) ln -s "$a" "$scratch/$(printf '%b' "$b")" ;;
        hardlink) ln "$scratch/$a" "$scratch/$(printf '%b' "$b")" ;;
        fifo) mkfifo "$scratch/$(printf '%b' "$a")" ;;
        chmod) ;;
        *) problems+=("unknown files directive: $line") ;;
      esac
    done < "$dir/files"
  fi

  local as_user=()
  if [ -e "$dir/unprivileged" ] && [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$scratch"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    if ! "${as_user[@]}" test -w "$scratch" 2>/dev/null ||
       ! "${as_user[@]}" test -x "${converter_cmd[0]}" 2>/dev/null; then
      echo "SKIP $name (the user nobody cannot reach the scratch directory)"
      skipped=$((skipped + 1))
      return
    fi
  fi
  if [ -f "$dir/files" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      read -r kind a b c <<< "$line"
      [ "$kind" = chmod ] && chmod "$a" "$scratch/$(printf '%b' "$b")"
    done < "$dir/files"
  fi

  local env_args=(TZ=UTC0 LC_ALL=C)
  if [ -f "$dir/env" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [ -n "$line" ] && env_args+=("$line")
    done < "$dir/env"
  fi

  local before
  before=$(snapshot "$scratch")

  local command=("${converter_cmd[@]}")
  if [ -f "$dir/fsize_blocks" ]; then
    command=(bash -c 'ulimit -f "$1" && trap "" XFSZ && shift && exec "$@"' fsize
             "$(cat "$dir/fsize_blocks")" "${converter_cmd[@]}")
  fi

  if [ -f "$dir/wrap" ]; then
    local wrap_words
    read -r -a wrap_words < "$dir/wrap"
    command=("$pipe_exec" "${wrap_words[@]}" -- "${command[@]}")
  fi
  command=("${as_user[@]}" "${command[@]}")

  local status
  rm -f "$case_work/stdout.raw"
  [ -f "$dir/stdout_prefix" ] && cp "$dir/stdout_prefix" "$case_work/stdout.raw"
  local stdin_file=/dev/null
  [ -f "$dir/stdin" ] && stdin_file="$scratch/$(printf '%b' "$(cat "$dir/stdin")")"
  if [ -f "$dir/merged" ]; then
    : > "$case_work/stderr.raw"
    (cd "$scratch" && exec env "${env_args[@]}" "${command[@]}" "${args[@]}") \
      >> "$case_work/stdout.raw" 2>&1 < "$stdin_file"
  else
    (cd "$scratch" && exec env "${env_args[@]}" "${command[@]}" "${args[@]}") \
      >> "$case_work/stdout.raw" 2> "$case_work/stderr.raw" < "$stdin_file"
  fi
  status=$?
  [ -e "$dir/unprivileged" ] && chmod -R u+rwX "$scratch" 2>/dev/null

  local stream
  for stream in stdout stderr; do
    if [ $emulated -eq 1 ]; then
      sed 's/\r$//' "$case_work/$stream.raw" > "$case_work/$stream"
    else
      cp "$case_work/$stream.raw" "$case_work/$stream"
    fi
    local expected_stream="$dir/$stream"
    [ -f "$expected_stream" ] || expected_stream=/dev/null
    if [ ${#substitute_keys[@]} -gt 0 ] && [ -f "$dir/$stream" ]; then
      cp "$dir/$stream" "$case_work/$stream.expected"
      local k
      for k in "${!substitute_keys[@]}"; do
        K=${substitute_keys[k]} V=${substitute_values[k]} \
          perl -pi -e 's/\Q$ENV{K}\E/$ENV{V}/g' "$case_work/$stream.expected"
      done
      expected_stream="$case_work/$stream.expected"
    fi
    if ! cmp -s "$expected_stream" "$case_work/$stream"; then
      problems+=("$stream differs:"$'\n'"$(diff <(cat -A "$expected_stream") <(cat -A "$case_work/$stream") | head -20)")
    fi
  done

  local expected_status
  expected_status=$(tr -d ' \r\n' < "$dir/status")
  if [ "$status" != "$expected_status" ]; then
    problems+=("exit status $status, expected $expected_status")
  fi

  # The output file.
  local output="" changed=()
  if [ -f "$dir/expected.nrv" ]; then
    if [ -f "$dir/output" ]; then
      output=$(printf '%b' "$(cat "$dir/output")")
    else
      output=${args[1]:-}
    fi
    changed+=("$output")
    local actual="$scratch/$output"
    if [ ! -f "$actual" ]; then
      problems+=("output file $output missing")
    else
      if ! all_crlf "$actual"; then
        problems+=("output file $output: a line does not end in CR LF")
      fi
      if ! cmp -s <(sed 's/$/\r/' "$dir/expected.nrv") "$actual"; then
        problems+=("output file $output differs (expected < > actual):"$'\n'"$(diff "$dir/expected.nrv" <(sed 's/\r$//' "$actual") | head -30)")
      fi
    fi
  fi
  if [ -d "$dir/expected" ]; then
    local expected_file relative parent
    while IFS= read -r -d '' expected_file; do
      relative=${expected_file#"$dir/expected/"}
      changed+=("$relative")
      parent=$(dirname "$relative")
      while [ "$parent" != . ]; do changed+=("$parent"); parent=$(dirname "$parent"); done
      if [ ! -f "$scratch/$relative" ]; then
        problems+=("file $relative missing")
      elif [ "${relative%.nrv}" != "$relative" ]; then
        if ! all_crlf "$scratch/$relative" ||
           ! cmp -s <(sed 's/$/\r/' "$expected_file") "$scratch/$relative"; then
          problems+=("file $relative differs (expected < > actual):"$'\n'"$(diff "$expected_file" <(sed 's/\r$//' "$scratch/$relative") | head -30)")
        fi
      else
        local compared=$expected_file
        if [ ${#substitute_keys[@]} -gt 0 ]; then
          compared="$case_work/expected.substituted"
          cp "$expected_file" "$compared"
          local k
          for k in "${!substitute_keys[@]}"; do
            K=${substitute_keys[k]} V=${substitute_values[k]} \
              perl -pi -e 's/\Q$ENV{K}\E/$ENV{V}/g' "$compared"
          done
        fi
        if ! cmp -s "$compared" "$scratch/$relative"; then
          problems+=("file $relative differs (expected < > actual):"$'\n'"$(diff "$compared" "$scratch/$relative" | head -30)")
        fi
      fi
    done < <(find "$dir/expected" -type f -print0 | sort -z)
  fi
  if [ -f "$dir/creates" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [ -z "$line" ] && continue
      line=$(printf '%b' "$line")
      changed+=("$line")
      if [ ! -f "$scratch/$line" ]; then
        problems+=("file $line missing")
      elif ! all_crlf "$scratch/$line"; then
        problems+=("file $line: a line does not end in CR LF")
      fi
    done < "$dir/creates"
  fi

  if [ -f "$dir/empty" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [ -z "$line" ] && continue
      line=$(printf '%b' "$line")
      changed+=("$line")
      if [ ! -f "$scratch/$line" ]; then
        problems+=("file $line missing")
      elif [ -s "$scratch/$line" ]; then
        problems+=("file $line is not empty ($(wc -c < "$scratch/$line") bytes)")
      fi
    done < "$dir/empty"
  fi

  # Every other file as it was, the removed ones gone, nothing new.
  local removed=()
  if [ -f "$dir/removed" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [ -n "$line" ] && removed+=("$line")
    done < "$dir/removed"
  fi
  local after expected_after actual_after
  after=$(snapshot "$scratch")
  expected_after=$(without_paths "$before" "${changed[@]}" "${removed[@]}")
  actual_after=$(without_paths "$after" "${changed[@]}")
  if [ "$expected_after" != "$actual_after" ]; then
    problems+=("scratch directory changed (expected < > actual):"$'\n'"$(diff <(printf '%s\n' "$expected_after") <(printf '%s\n' "$actual_after"))")
  fi

  if [ ${#problems[@]} -gt 0 ] && [ "$attempt" -eq 1 ] && lost_by_wine "$dir" "$case_work" "$status"; then
    echo "WINE-LOST $name: no output at all (exit status $status) where the case expects some;"
    echo "          the mark of a run wine lost, not of the program: running the case once more"
    run_case "$name" "$dir" 2
    return
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    [ "$attempt" -gt 1 ] && echo "PASS $name (when run again: wine lost its first run)"
    [ "$attempt" -gt 1 ] || echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    local problem
    for problem in "${problems[@]}"; do
      printf '%s\n' "$problem" | sed 's/^/     /'
    done
    failed=$((failed + 1))
  fi
}

if [ $prepare -eq 1 ]; then
  echo "fixture set written to $fixtures"
  [ $failed -eq 0 ]
  exit
fi

for o in "${only[@]}"; do
  if [ ! -f "$cases_dir/$o/status" ]; then
    echo "FAIL $o: no such case in $cases_dir (a folder with a status file)"
    failed=$((failed + 1))
  fi
done
for dir in "$cases_dir"/*/; do
  dir=${dir%/}
  name=$(basename "$dir")
  if [ ${#only[@]} -gt 0 ]; then
    wanted=0
    for o in "${only[@]}"; do [ "$o" = "$name" ] && wanted=1; done
    [ $wanted -eq 1 ] || continue
  fi
  run_case "$name" "$dir"
done

[ $skipped -gt 0 ] && echo "$skipped skipped"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ] || exit 1
# Nothing run, only skipped: ctest shows such a case as skipped.
[ $passed -gt 0 ] || exit 77
