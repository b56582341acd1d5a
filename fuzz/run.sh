#!/usr/bin/env bash
# fuzz/run.sh [seconds]: builds the fuzz preset and runs every target for that long
# (default 30 s) from a scratch copy of its seeds in fuzz/corpus/<target>/. New inputs
# and findings stay in the scratch folder, never in the tree. Fails when any target
# crashes, hangs, runs out of memory or breaks a check; the scratch folder is then
# kept and named, with the input that did it.
set -euo pipefail
seconds=${1:-30}
cd "$(dirname "$0")/.."
root=$PWD

targets=(transcription_reply defaults strings_file color_hex model_decoders http_request multipart catalogues
         dictionary_csv action_catalogue vcard shell_template cloud_voices process_stats voice_error)
# The account, help-video, history, desktop, sound, sign-in, instance, clipboard and
# dictionary-file parsers, the webhook's answer, the correction rows and network pictures.
targets+=(account_record about_version help_videos history desktop_entry wav_header sign_in_link instance_line
          clipboard_html dictionary_text webhook_reply correction_rows network_image)
declare -A dict=(
  [transcription_reply]=json [defaults]=json [model_decoders]=json [catalogues]=json
  [strings_file]=strings [http_request]=http [multipart]=http
  [dictionary_csv]=csv [action_catalogue]=json [shell_template]=shell
)
dict+=([cloud_voices]=json [account_record]=json [about_version]=json [help_videos]=json [history]=json)
dict+=([voice_error]=json [webhook_reply]=json)

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wispertail-fuzz.XXXXXX")
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The settings target writes and flushes files for every input: memory is much quicker than disk.
shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=${TMPDIR:-/tmp}
files=$(mktemp -d "$shm/wispertail-fuzz-files.XXXXXX")
trap 'rm -rf "$files"' EXIT
failed=()
for target in "${targets[@]}"; do
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/findings"
  cp "$root/fuzz/corpus/$target/"* "$work/corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/findings/")
  [[ -n ${dict[$target]:-} ]] && options+=(-dict="$root/fuzz/dict/${dict[$target]}.dict")
  echo "== fuzz_$target for ${seconds} s"
  if (cd "$work" && TMPDIR=$files "$root/build/fuzz/fuzz/fuzz_$target" "${options[@]}" corpus > log 2>&1); then
    grep -E '^#[0-9]+.*DONE' "$work/log" | tail -1 || true
  else
    failed+=("$target")
    grep -vE '^#[0-9]+\s+(NEW|REDUCE|pulse)' "$work/log" | tail -60
    for finding in "$work/findings/"*; do
      [[ -f $finding ]] || continue
      echo "-- $finding (base64):"
      base64 -w 100 "$finding" | head -40
    done
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}; inputs and logs kept in $scratch" >&2
  exit 1
fi
rm -rf "$scratch"
echo "fuzz: no findings"
