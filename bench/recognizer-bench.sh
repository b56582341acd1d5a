#!/usr/bin/env bash
# Word error rate of the on-device recogniser beside Debian's pocketsphinx_continuous
# with the same model, and the recogniser's peak resident memory, on espeak-ng
# readings of known prose (about 60 s and 300 s, made here).
#   bench/recognizer-bench.sh [build-dir]   (default build/bench-release: a Release
#   build with WISPERTAIL_BENCH=ON, target recognizer_decode)
# Word error: Levenshtein distance over words / reference words, lowercase,
# without punctuation. Our recogniser gets espeak-ng's own 22.05 kHz clip and
# resamples it; pocketsphinx_continuous only takes 16 kHz, so it gets the clip
# converted by ffmpeg, with a bare 44-byte header (it reads any other header
# chunk as audio). Both run side by side on each clip.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-release}
decoder=$build/bench/recognizer_decode
[ -x "$decoder" ] || { echo "build $decoder first (Release, WISPERTAIL_BENCH=ON)" >&2; exit 1; }
for tool in espeak-ng ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
if ! command -v pocketsphinx_continuous >/dev/null; then
  apt-get install -y pocketsphinx >/dev/null || { echo "could not install pocketsphinx" >&2; exit 1; }
fi
model=/usr/share/pocketsphinx/model/en-us
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/prose.txt" <<'TEXT'
The small library on the corner of the market square opens early on weekdays. Most mornings a few regular visitors wait outside the door with their coffee, talking about the weather and the news. When the doors open they go straight to their favourite chairs by the tall windows, where the light is best for reading. The librarian knows most of them by name and keeps the newspapers they like on a low table near the entrance.

Last spring the town council decided to repair the old roof of the building. The work took longer than anyone expected, because the builders found that several wooden beams had become soft and weak after many years of rain. For almost two months the reading room was closed, and the books were moved into the hall of the school across the street. Children carried boxes of novels and atlases in small wagons, and the whole town seemed to enjoy the change.

My neighbour grows vegetables in a narrow garden behind her house. She plants beans, potatoes, carrots and onions in long straight rows, and every evening she walks along them with a watering can. She says that a garden teaches patience, because nothing you do today will show until the season turns. In late summer she brings baskets of tomatoes to our door and refuses to take anything in return, except perhaps a jar of the jam my father makes.

The train to the coast leaves from the second platform a little after nine. It is an old train with wide windows and seats that face each other across small tables. Families bring sandwiches and fruit, and the children press their faces against the glass as the fields and rivers pass by. After about an hour the land becomes flat and the air smells of salt, and then, between two low hills, the sea appears, grey and silver under a wide sky.

Learning to cook for yourself is one of the most useful skills a person can have. It does not need to be difficult or expensive. A pot of soup made from a few onions, some potatoes and a handful of herbs can feed a family for two days. The secret is to start slowly, to taste the food as you go, and to remember that mistakes are part of learning. Even the best cooks burned their first loaf of bread.

In the winter the lake above the village freezes hard enough to walk on. People come from the nearby towns to skate on the clear ice, and someone always sets up a stall that sells hot drinks and roasted chestnuts. The older people stand near the shore and watch, remembering the winters of their own childhood, when the ice was thicker and the snow lay on the ground for months. As the sun goes down the sky turns pink and orange, and the skaters slowly make their way home.

A good walk in the hills can clear the mind better than almost anything else. The path from the village climbs gently through a forest of pine trees and then opens onto a wide meadow full of wild flowers. From the top you can see the river winding through the valley, the roofs of the farms, and on a clear day the distant mountains to the north. Most walkers stop there to rest, eat a simple lunch, and listen to the wind moving through the long grass.

The museum in the old mill tells the story of the people who lived and worked in the valley. There are photographs of the workers standing beside the great water wheel, tools that were used to cut and carry stone, and letters written by families who moved away to find work in the cities. Visitors often say that the most moving part of the museum is a small room at the end, where the voices of the last mill workers can be heard describing their working days.
TEXT

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
words = open(f"{work}/prose.txt", encoding="utf-8").read().split()
# espeak-ng's default voice reads about 170 words a minute; the long clip reads
# the prose and then its start again.
open(f"{work}/text60.txt", "w", encoding="utf-8").write(" ".join(words[:200]))
open(f"{work}/text300.txt", "w", encoding="utf-8").write(" ".join((words * 2)[:880]))
PY

wer() {  # reference-file hypothesis-file
  python3 - "$1" "$2" <<'PY'
import re, sys
def words(path):
    text = open(path, encoding="utf-8").read().lower()
    return re.sub(r"[^a-z' ]+", " ", text.replace("\n", " ")).split()
ref, hyp = words(sys.argv[1]), words(sys.argv[2])
prev = list(range(len(hyp) + 1))
for i, r in enumerate(ref, 1):
    cur = [i] + [0] * len(hyp)
    for j, h in enumerate(hyp, 1):
        cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r != h))
    prev = cur
print(f"{100.0 * prev[-1] / len(ref):.1f}")
PY
}

printf '%-22s %8s %9s %9s %12s %12s %12s\n' clip seconds "WER ours" "WER peer" "HWM load MB" "HWM end MB" "growth MB"
run() {  # name text-file espeak-ng-args...
  local name=$1 text=$2
  shift 2
  espeak-ng "$@" -w "$work/$name.wav" -f "$text"
  ffmpeg -loglevel error -y -i "$work/$name.wav" -ar 16000 -ac 1 -c:a pcm_s16le -fflags +bitexact \
    -flags:a +bitexact -map_metadata -1 "$work/$name-16k.wav"
  "$decoder" "$work/$name.wav" >"$work/$name.ours" &
  local ours=$!
  pocketsphinx_continuous -infile "$work/$name-16k.wav" -hmm "$model/en-us" -lm "$model/en-us.lm.bin" \
    -dict "$model/cmudict-en-us.dict" -logfn /dev/null >"$work/$name.peer.txt" 2>/dev/null
  wait "$ours"
  sed -n 's/^text //p' "$work/$name.ours" >"$work/$name.ours.txt"
  local seconds loaded peak
  seconds=$(sed -n 's/^seconds //p' "$work/$name.ours")
  loaded=$(sed -n 's/^loaded_hwm_kb //p' "$work/$name.ours")
  peak=$(sed -n 's/^peak_hwm_kb //p' "$work/$name.ours")
  printf '%-22s %8s %9s %9s %12.1f %12.1f %12.1f\n' "$name" "$seconds" "$(wer "$text" "$work/$name.ours.txt")" \
    "$(wer "$text" "$work/$name.peer.txt")" "$(echo "$loaded / 1024" | bc -l)" "$(echo "$peak / 1024" | bc -l)" \
    "$(echo "($peak - $loaded) / 1024" | bc -l)"
}
run default-voice-60s "$work/text60.txt"
run default-voice-300s "$work/text300.txt"
run en-us-150wpm-60s "$work/text60.txt" -v en-us -s 150
echo "goals: WER ours <= WER peer on every clip; growth while decoding set by the longest utterance (at most"
echo "       30 s), not by the clip's length: the long clip within a few MB of the short one."
echo "HWM load: peak resident once the model and the clip are loaded; growth: HWM end - HWM load."
