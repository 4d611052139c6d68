#!/usr/bin/env bash
# Compares two builds' answers to every command that only reads, on one seeded store:
#   bash scripts/compare_replies.sh OLD_INVOKE NEW_INVOKE
# Each argument is a built penlark_invoke (penlark_invoke_full beside it) or a build folder
# holding one. A temporary home is seeded through NEW with a fixed set of writes; then every
# read call runs through OLD and through NEW, each on a fresh copy of that same home (same
# paths, so a path in a reply is the same on both sides), and these are compared byte for
# byte: stdout and exit status, and the reply's part of stderr (the "[event]" lines and, on a
# failure, the rejection's text, its last line). The rest of stderr (start-up and log notes)
# is compared too but only reported. Every call runs in a network namespace of its own where
# one can be made, so a writing-service command fails at once without leaving the machine.
#
# Three reads look at the clock: get_writing_stats and get_writing_speed_data count days back
# from today (UTC), prepare_sync gives the store file's age (and is refused here: nothing is
# paired). Both sides of a call run seconds apart, so only a run across midnight could part them.
# A command that the old build answers "Command NAME not found" for is counted as new, apart.
#
# Exit status: 0 all replies equal, 1 some differ, 2 the seeding or the setup failed.
# COMPARE_KEEP=DIR keeps every call in DIR (NNN.call; NNN.{old,new}.{out,err,rc,reply}).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 OLD_INVOKE NEW_INVOKE (a penlark_invoke or a build folder holding one)" >&2
  exit 2
}
[[ $# -eq 2 ]] || usage

tool_of() {
  local p=$1
  [[ -d $p ]] && p=$p/penlark_invoke
  [[ -x $p ]] || { echo "not an executable: $p" >&2; exit 2; }
  realpath "$p"
}
OLD=$(tool_of "$1") || exit 2
NEW=$(tool_of "$2") || exit 2
for t in "$OLD" "$NEW"; do
  if [[ $(basename "$t") == penlark_invoke && ! -x $(dirname "$t")/penlark_invoke_full ]]; then
    echo "penlark_invoke_full is missing beside $t (it runs the network commands)" >&2
    exit 2
  fi
done
for need in jq python3 cmp; do
  command -v "$need" >/dev/null || { echo "$need is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-replies.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' TERM  # a failed seed in a subshell stops the whole run
home=$work/home
run_dir=$work/run
cwd=$work/cwd
pristine=$work/pristine
keep=${COMPARE_KEEP:-$work/calls}
mkdir -p "$home" "$run_dir" "$cwd" "$keep"
chmod 700 "$home" "$run_dir"

net=()
if unshare -rn true 2>/dev/null; then
  net=(unshare -rn)
else
  echo "note: no network namespace could be made; writing-service commands try the network" >&2
fi

# One command through TOOL against the temporary home; stdout, stderr and status as the tool's.
invoke() {
  local tool=$1 name=$2 args=$3
  (cd "$cwd" && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TZ=UTC HOME="$home" \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$run_dir" "${net[@]}" "$tool" "$name" "$args")
}

# ---- Seeding through NEW: a write that fails stops the run. -----------------------------------

# Called inside $(…) too: the count of writes is kept in a file.
seed() {
  local out
  if ! out=$(invoke "$NEW" "$1" "$2" 2>"$work/seed.err"); then
    echo "seeding failed at $1 $2:" >&2
    tail -n 3 "$work/seed.err" >&2
    kill -TERM $$
    exit 2
  fi
  echo "$1" >>"$work/seeded"
  printf '%s' "$out"
}
# The id of a create's reply: the reply itself (a number or a string) or its "id".
id_of() { jq -r 'if type == "object" then .id else . end' <<<"$1"; }
# A JSON string of the given text.
js() { jq -Rs . <<<"$1" | sed 's/\\n"$/"/'; }

long_text=$(for i in $(seq 1 700); do printf '第%d段：雾从港口漫上来，灯塔的光一圈一圈扫过水面。🌊 The tide kept its own time.\n' "$i"; done)
html='<h1>第一章 雾港</h1><p>她推开门，<strong>风</strong>带着盐味涌进来。</p><p>"引号" \反斜杠\ tab	here &amp; &lt;tag&gt; </script> 行分隔符 </p><ul><li>一</li><li>二 🐦‍🔥</li></ul><blockquote>旧信</blockquote>'
plain=$'第二章\n\n晨光里，码头上的人影渐渐多了。\n“你来了。”他说。\n\nEmoji: 🦊🌙👩‍👩‍👧 and a control char: \x01 end.'

b1=$(id_of "$(seed create_book '{"title":"雾港纪事","description":"一部关于港口与灯塔的长篇 🌫️","typeName":"默认"}')")
b2=$(id_of "$(seed create_book '{"title":"Emoji 🐦 Book","description":null}')")
b3=$(id_of "$(seed create_book '{"title":"将被删除的书"}')")
seed update_book "{\"id\":$b2,\"title\":\"Emoji 🐦 Book (修订)\",\"description\":\"second \\\"quoted\\\" description\"}" >/dev/null
seed delete_book "{\"id\":$b3}" >/dev/null

c1=$(id_of "$(seed create_chapter "{\"bookId\":$b1,\"title\":\"第一章 雾港\",\"content\":$(js "$html"),\"chapterIndex\":1}")")
c2=$(id_of "$(seed create_chapter "{\"bookId\":$b1,\"title\":\"第二章 晨光\",\"content\":$(js "$plain"),\"chapterIndex\":2}")")
c3=$(id_of "$(seed create_chapter "{\"bookId\":$b1,\"title\":\"第三章 长夜\",\"content\":$(js "$long_text"),\"chapterIndex\":3}")")
c4=$(id_of "$(seed create_chapter "{\"bookId\":$b1,\"title\":\"空章\",\"content\":\"\",\"chapterIndex\":4}")")
c5=$(id_of "$(seed create_chapter "{\"bookId\":$b2,\"title\":\"Chapter 🐦\",\"content\":\"<p>Hello, <em>world</em> 🌍</p>\",\"chapterIndex\":1}")")
c6=$(id_of "$(seed create_chapter "{\"bookId\":$b2,\"title\":\"将被删除\",\"content\":\"x\",\"chapterIndex\":2}")")
seed delete_chapter "{\"id\":$c6}" >/dev/null

v1=$(id_of "$(seed create_version_snapshot "{\"chapterId\":$c1,\"notes\":\"初稿\"}")")
seed update_chapter "{\"id\":$c1,\"title\":\"第一章 雾港（改）\",\"content\":$(js "$html<p>补写的一段。</p>")}" >/dev/null
v2=$(id_of "$(seed create_version_snapshot "{\"chapterId\":$c1,\"notes\":null}")")
seed add_version_notes "{\"versionId\":$v2,\"notes\":\"二稿 ✍️\"}" >/dev/null
v3=$(id_of "$(seed create_version_snapshot "{\"chapterId\":$c2}")")
seed update_chapter "{\"id\":$c2,\"content\":$(js "$plain"$'\n追加的一行。')}" >/dev/null

ch1=$(id_of "$(seed create_character "{\"bookId\":$b1,\"name\":\"林晚\",\"roleType\":\"protagonist\",\"importance\":5}")")
ch2=$(id_of "$(seed create_character "{\"bookId\":$b1,\"name\":\"Ada 🦊\",\"roleType\":\"supporting\",\"importance\":3}")")
ch3=$(id_of "$(seed create_character "{\"bookId\":$b1,\"name\":\"陆沉\",\"roleType\":null,\"importance\":1}")")
ch4=$(id_of "$(seed create_character "{\"bookId\":$b1,\"name\":\"将被删除的人\",\"importance\":0}")")
seed update_character "{\"id\":\"$ch3\",\"name\":\"陆沉舟\",\"roleType\":\"antagonist\",\"importance\":4}" >/dev/null
seed delete_character "{\"id\":\"$ch4\"}" >/dev/null
seed create_extracted_character "{\"bookId\":$b1,\"character\":{\"id\":\"extracted-1\",\"name\":\"灯塔守\",\"role_type\":\"minor\",\"importance\":2,\"appearance\":\"白发\",\"personality\":\"寡言\",\"background\":null}}" >/dev/null

seed create_arc_snapshot "{\"request\":{\"book_id\":$b1,\"character_id\":\"$ch1\",\"chapter_index\":1,\"arc_summary\":\"离家\",\"growth_stage\":\"起点\",\"unresolved_conflict\":\"父亲的信\"}}" >/dev/null
seed create_arc_snapshot "{\"request\":{\"book_id\":$b1,\"character_id\":\"$ch1\",\"chapter_index\":2,\"arc_summary\":\"抵港\",\"growth_stage\":null}}" >/dev/null
seed create_presence_log "{\"request\":{\"book_id\":$b1,\"character_id\":\"$ch1\",\"chapter_id\":\"$c1\",\"chapter_index\":1,\"presence_type\":\"appear\",\"action_summary\":\"推门\",\"location\":\"码头\",\"target_character_id\":\"$ch2\"}}" >/dev/null
seed create_presence_log "{\"request\":{\"book_id\":$b1,\"character_id\":\"$ch2\",\"chapter_id\":\"$c2\",\"chapter_index\":2,\"presence_type\":\"mention\",\"action_summary\":\"被提起 🦊\"}}" >/dev/null
seed save_character_state "{\"request\":{\"character_id\":\"$ch1\",\"book_id\":$b1,\"physical_state\":\"疲惫\",\"mental_state\":\"警觉\",\"motivation\":\"寻父\",\"last_location\":\"码头\",\"source_chapter_id\":\"$c1\",\"source_chapter_index\":1}}" >/dev/null
seed save_character_state "{\"request\":{\"character_id\":\"$ch2\",\"book_id\":$b1}}" >/dev/null
seed update_character_state "{\"request\":{\"character_id\":\"$ch2\",\"mental_state\":\"好奇\",\"source_chapter_index\":2}}" >/dev/null
al1=$(id_of "$(seed create_character_alias "{\"request\":{\"book_id\":$b1,\"character_id\":\"$ch1\",\"alias\":\"阿晚\",\"alias_type\":\"nickname\"}}")")
seed create_character_alias "{\"request\":{\"book_id\":$b1,\"character_id\":\"$ch1\",\"alias\":\"林小姐\",\"alias_type\":\"title\"}}" >/dev/null
r1=$(id_of "$(seed create_character_relationship "{\"request\":{\"book_id\":$b1,\"from_character_id\":\"$ch1\",\"to_character_id\":\"$ch2\",\"relation_type\":\"friend\",\"trust_level\":60,\"description\":\"码头相识\",\"source_chapter_id\":\"$c1\",\"source_chapter_index\":1}}")")
seed create_character_relationship "{\"request\":{\"book_id\":$b1,\"from_character_id\":\"$ch1\",\"to_character_id\":\"$ch3\",\"relation_type\":\"enemy\",\"trust_level\":-40}}" >/dev/null
seed create_character_relationship "{\"request\":{\"book_id\":$b1,\"from_character_id\":\"$ch2\",\"to_character_id\":\"$ch1\",\"relation_type\":\"friend\",\"trust_level\":80}}" >/dev/null
seed update_character_relationship "{\"request\":{\"id\":\"$r1\",\"relation_type\":\"ally\",\"trust_level\":75,\"description\":\"并肩\"}}" >/dev/null

cf1=$(id_of "$(seed create_conflict "{\"request\":{\"chapter_id\":$c1,\"conflict_type\":\"character\",\"severity\":\"high\",\"description\":\"年龄前后矛盾\",\"user_id\":0,\"related_entity_id\":\"$ch1\",\"related_entity_name\":\"林晚\",\"fix_suggestion\":\"统一为二十岁\",\"conflict_text\":\"十九岁\",\"text_start_position\":3,\"text_end_position\":6,\"text_hash\":\"abc\"}}")")
seed batch_create_conflicts "{\"requests\":[{\"chapter_id\":$c2,\"conflict_type\":\"timeline\",\"severity\":\"medium\",\"description\":\"时间线跳跃\",\"user_id\":0},{\"chapter_id\":$c2,\"conflict_type\":\"worldview\",\"severity\":\"low\",\"description\":\"灯塔位置 🗼\",\"user_id\":0}]}" >/dev/null
cf_ids=$(invoke "$NEW" get_conflicts "{\"bookId\":$b1}" 2>/dev/null | jq -r '.[].id' 2>/dev/null | tr '\n' ' ')
read -r _ cf2 cf3 _ <<<"$cf_ids $cf_ids"
[[ -n ${cf2:-} ]] && seed resolve_conflict "{\"id\":$cf2}" >/dev/null
[[ -n ${cf3:-} ]] && seed ignore_conflict "{\"id\":$cf3}" >/dev/null

fs1=$(id_of "$(seed create_foreshadowing "{\"bookId\":$b1,\"threadType\":\"plot\",\"title\":\"父亲的信 tide\",\"description\":\"信里缺了一页 lighthouse\",\"status\":\"active\",\"importance\":8,\"triggerConditions\":\"回到老宅\",\"resolutionHints\":\"夹在书里\",\"relatedCharacters\":\"$ch1\",\"chapterId\":$c1}")")
fs2=$(id_of "$(seed create_foreshadowing "{\"bookId\":$b1,\"threadType\":\"item\",\"title\":\"灯塔的约定 🗼\",\"status\":\"active\",\"importance\":3}")")
fs3=$(id_of "$(seed create_foreshadowing "{\"bookId\":$b1,\"threadType\":\"character\",\"title\":\"Ada's key\",\"description\":\"the tide and the key\",\"status\":\"active\",\"importance\":7,\"chapterId\":$c2}")")
fs4=$(id_of "$(seed create_foreshadowing "{\"bookId\":$b1,\"threadType\":\"emotion\",\"title\":\"旧怨\",\"status\":\"active\",\"importance\":2,\"chapterId\":$c2}")")
seed update_foreshadowing "{\"id\":\"$fs1\",\"description\":\"信里缺了两页 lighthouse\",\"importance\":9}" >/dev/null
seed trigger_foreshadowing "{\"id\":\"$fs3\"}" >/dev/null
seed abandon_foreshadowing "{\"id\":\"$fs4\"}" >/dev/null
seed update_foreshadowing "{\"id\":\"$fs2\",\"status\":\"resolved\",\"resolvedChapterId\":$c2,\"resolvedChapterIndex\":2}" >/dev/null

seed save_layer_state "{\"request\":{\"userId\":0,\"chapterId\":$c1,\"schemaVersion\":1,\"layer1Tone\":\"阴郁\",\"layer1NarrativeStyle\":\"第三人称\",\"layer2UnresolvedThreads\":\"[\\\"父亲的信\\\"]\",\"layer2ArcPhase\":\"开端\",\"layer3Location\":\"码头\",\"layer3Time\":\"清晨\",\"layer3EmotionalBaseline\":\"不安\",\"layer3SceneStatus\":\"进行中\",\"previousSceneSummary\":\"她到港\",\"foreshadowingHints\":\"信\",\"timeElapsedHours\":6}}" >/dev/null
seed save_layer_state "{\"request\":{\"userId\":1,\"chapterId\":$c2,\"schemaVersion\":1,\"layer1Tone\":\"明亮 🌅\",\"layer1NarrativeStyle\":\"\",\"layer2UnresolvedThreads\":\"\",\"layer2ArcPhase\":\"\",\"layer3Location\":\"\",\"layer3Time\":\"\",\"layer3EmotionalBaseline\":\"\",\"layer3SceneStatus\":\"\"}}" >/dev/null

pg1=$(id_of "$(seed save_plot_guide "{\"request\":{\"book_id\":$b1,\"chapter_id\":$c1,\"intent_type\":\"build_conflict\",\"plot_direction\":\"让她发现信是伪造的\",\"must_include\":[\"信\",\"灯塔\"],\"must_avoid\":[\"死亡\"],\"emotion_curve_start\":2,\"emotion_curve_end\":7}}")")
seed save_plot_guide "{\"request\":{\"book_id\":$b1,\"chapter_id\":null,\"intent_type\":\"deepen_characters\",\"emotion_curve_start\":0,\"emotion_curve_end\":0}}" >/dev/null
seed save_plot_guide "{\"request\":{\"book_id\":$b2,\"chapter_id\":$c5,\"intent_type\":\"setup_world\",\"plot_direction\":\"🌍\",\"emotion_curve_start\":1,\"emotion_curve_end\":1}}" >/dev/null
seed mark_plot_guide_applied "{\"id\":$pg1}" >/dev/null

te1=$(id_of "$(seed create_timeline_event "{\"bookId\":$b1,\"chapterId\":$c1,\"chapterIndex\":1,\"eventType\":\"arrival\",\"description\":\"林晚抵达雾港\",\"storyTime\":\"第一天清晨\",\"durationHours\":2,\"locationId\":null,\"affectedCharacters\":\"$ch1\"}")")
seed create_timeline_event "{\"bookId\":$b1,\"chapterId\":$c2,\"chapterIndex\":2,\"eventType\":\"meeting\",\"description\":\"与 Ada 🦊 相识\"}" >/dev/null
seed update_timeline_event "{\"id\":$te1,\"description\":\"林晚抵达雾港（雨）\",\"durationHours\":3}" >/dev/null

loc1=$(id_of "$(seed create_location "{\"bookId\":$b1,\"name\":\"雾港码头\",\"description\":\"终年有雾\",\"firstChapterIndex\":1,\"importance\":5}")")
seed create_rule "{\"bookId\":$b1,\"name\":\"潮汐法则\",\"description\":null,\"firstChapterIndex\":2,\"importance\":3}" >/dev/null
seed create_item "{\"bookId\":$b1,\"name\":\"铜钥匙 🔑\",\"description\":\"能开老宅的门\",\"firstChapterIndex\":2,\"importance\":4}" >/dev/null
fa1=$(id_of "$(seed create_faction "{\"bookId\":$b1,\"name\":\"守塔人\",\"description\":\"世代守灯\",\"leaderCharacterId\":\"$ch3\",\"firstChapterIndex\":1,\"importance\":3}")")
q1=$(id_of "$(seed create_quest "{\"bookId\":$b1,\"name\":\"寻父\",\"description\":\"找到写信的人\",\"status\":\"active\",\"lineType\":\"main\",\"relatedCharacterIds\":[\"$ch1\",\"$ch2\"],\"relatedElementIds\":[\"$loc1\"],\"dependsOnIds\":[],\"startChapterIndex\":1,\"endChapterIndex\":null,\"priority\":5}")")
seed create_quest "{\"bookId\":$b1,\"name\":\"灯塔之谜\",\"description\":null,\"status\":\"pending\",\"lineType\":\"side\",\"relatedCharacterIds\":[],\"relatedElementIds\":[],\"dependsOnIds\":[\"$q1\"],\"startChapterIndex\":null,\"endChapterIndex\":null,\"priority\":1}" >/dev/null
seed update_quest_status "{\"id\":\"$q1\",\"status\":\"completed\"}" >/dev/null

cp -a "$home" "$pristine"
echo "seeded the store with $(wc -l <"$work/seeded") writes of $(sort -u "$work/seeded" | wc -l) commands through $NEW"

# ---- The reads. -------------------------------------------------------------------------------

# Every command of the table is either read here or listed as a write (which the seeding may
# use). A command found in src/commands/ in neither list is reported, so that a new read is
# not left out silently.
writes=(create_book update_book delete_book create_chapter update_chapter delete_chapter
  create_character update_character delete_character create_extracted_character
  update_extracted_character create_arc_snapshot create_presence_log
  delete_chapter_presence_logs save_character_state update_character_state
  create_character_alias delete_character_alias create_character_relationship
  update_character_relationship delete_character_relationship update_conflict_status
  resolve_conflict ignore_conflict delete_conflict create_conflict batch_create_conflicts
  cleanup_resolved_conflicts create_foreshadowing update_foreshadowing delete_foreshadowing
  trigger_foreshadowing abandon_foreshadowing save_layer_state delete_layer_state
  save_plot_guide mark_plot_guide_applied delete_plot_guide create_timeline_event
  update_timeline_event delete_timeline_event create_version_snapshot add_version_notes
  restore_version delete_version cleanup_old_versions create_location create_rule create_item
  delete_worldview_entry create_faction delete_faction create_quest update_quest_status
  delete_quest migrate_worldview_data clear_stored_user generate_pairing_code unpair_device
  cancel_sync push_database_to_app submit_feedback add_sensitive_word remove_sensitive_word
  infer_worldview detect_conflicts)

names=()
argv=()
call() { names+=("$1"); argv+=("$2"); }

missing=999999
# Shell, pairing and transfer state (a fresh process: nothing paired).
call greet '{"name":"世界 🌏"}'
call greet '{}'
call greet '{"name":7}'
call get_local_ip '{}'
call get_stored_user '{}'
call get_current_pairing_code '{}'
call validate_pairing_code '{"code":"123456"}'
call validate_pairing_code '{"code":"12345"}'
call validate_pairing_code '{"code":"12345a"}'
call validate_pairing_code '{}'
call check_pairing_status '{"code":"123456"}'
call check_pairing_status '{}'
call check_pairing_device_info '{"code":"123456"}'
call check_pairing_device_info '{"code":1}'
call get_paired_device '{}'
call check_pairing_crowded '{}'
call get_sync_progress '{}'
call prepare_sync '{"direction":"push"}'
call prepare_sync '{}'
# Books and chapters.
call get_books '{}'
for b in "$b1" "$b2" "$b3" "$missing"; do call get_book "{\"id\":$b}"; done
call get_book '{}'
call get_book '{"id":"1"}'
for b in "$b1" "$b2" "$b3" "$missing"; do
  call get_chapters "{\"bookId\":$b}"
  call get_chapter_count "{\"bookId\":$b}"
done
call get_chapters '{}'
call get_chapter_count '{"bookId":null}'
for page in '0,2' '2,2' '1,10' '0,0' '10,5' '-1,2' '0,-1'; do
  call get_chapters_paginated "{\"bookId\":$b1,\"offset\":${page%,*},\"limit\":${page#*,}}"
done
call get_chapters_paginated "{\"bookId\":$b1,\"offset\":0}"
for c in "$c1" "$c2" "$c3" "$c4" "$c5" "$c6" "$missing"; do call get_chapter "{\"id\":$c}"; done
call get_chapter '{}'
call get_chapter '{"id":1.5}'
call get_recent_writings '{}'
call get_recent_writings '{"limit":2}'
call get_recent_writings '{"limit":0}'
call get_recent_writings '{"limit":100}'
call get_recent_writings '{"limit":"x"}'
# Versions.
for c in "$c1" "$c2" "$c3" "$missing"; do call get_chapter_versions "{\"chapterId\":$c}"; done
call get_chapter_versions "{\"chapterId\":$c1,\"limit\":1}"
call get_chapter_versions '{}'
for v in "$v1" "$v2" "$v3" "$missing"; do call get_version_detail "{\"versionId\":$v}"; done
call get_version_detail '{}'
call compare_versions "{\"versionId1\":$v1,\"versionId2\":$v2}"
call compare_versions "{\"versionId1\":$v2,\"versionId2\":$v3}"
call compare_versions "{\"versionId1\":$v1,\"versionId2\":$missing}"
call compare_versions "{\"versionId1\":$v1}"
# Layer states and plot guides.
call get_layer_state "{\"userId\":0,\"chapterId\":$c1}"
call get_layer_state "{\"userId\":1,\"chapterId\":$c2}"
call get_layer_state "{\"userId\":1,\"chapterId\":$c1}"
call get_layer_state "{\"userId\":0,\"chapterId\":$missing}"
call get_layer_state "{\"chapterId\":$c1}"
for c in "$c1" "$c2" "$c5" "$missing"; do call get_plot_guide "{\"chapterId\":$c}"; done
call get_plot_guide '{}'
for b in "$b1" "$b2" "$missing"; do
  call get_unapplied_plot_guide "{\"bookId\":$b}"
  call get_plot_guides_by_book "{\"bookId\":$b}"
done
call get_plot_guides_by_book '{}'
call get_intent_types '{}'
for i in 1 4 8 12 30; do call suggest_plot_directions "{\"bookId\":$b1,\"chapterIndex\":$i,\"previousSummary\":\"她到港 🌫️\"}"; done
call suggest_plot_directions "{\"bookId\":$b1,\"chapterIndex\":2}"
call suggest_plot_directions "{\"bookId\":$b1}"
# Characters and their records.
for b in "$b1" "$b2" "$missing"; do call get_characters "{\"bookId\":$b}"; done
call get_characters '{}'
for c in "$ch1" "$ch2" "$ch3" "$ch4" extracted-1 no-such-id; do
  call get_character "{\"id\":\"$c\"}"
  call get_arc_snapshots "{\"characterId\":\"$c\"}"
  call get_latest_arc_snapshot "{\"characterId\":\"$c\"}"
  call get_character_presence_history "{\"characterId\":\"$c\"}"
  call get_character_state "{\"characterId\":\"$c\"}"
  call get_character_aliases "{\"characterId\":\"$c\"}"
  call get_character_relationships "{\"fromCharacterId\":\"$c\"}"
done
call get_character '{"id":5}'
call get_arc_snapshots '{}'
call get_latest_arc_snapshot '{}'
call get_character_presence_history '{}'
call get_character_state '{}'
call get_character_aliases '{}'
call get_character_relationships '{}'
call get_presence_logs "{\"bookId\":$b1}"
call get_presence_logs "{\"bookId\":$b1,\"chapterId\":\"$c1\"}"
call get_presence_logs "{\"bookId\":$b1,\"chapterId\":\"$missing\"}"
call get_presence_logs "{\"bookId\":$b2,\"chapterId\":null}"
call get_presence_logs '{}'
call extract_characters_phased "{\"request\":{\"chapter_id\":$c1,\"content\":\"林晚推开门。\",\"existing_characters\":[{\"id\":\"$ch1\",\"name\":\"林晚\",\"role_type\":\"protagonist\"}]}}"
call extract_characters_phased "{\"request\":{\"chapter_id\":$missing,\"content\":\"\",\"existing_characters\":[]}}"
call extract_characters_phased '{"request":{"chapter_id":1}}'
call extract_characters_phased '{}'
# Conflicts.
for b in "$b1" "$b2" "$missing"; do call get_conflicts "{\"bookId\":$b}"; done
for s in pending resolved ignored nonsense; do call get_conflicts "{\"bookId\":$b1,\"status\":\"$s\"}"; done
call get_conflicts '{}'
for c in "$c1" "$c2" "$c4" "$missing"; do call get_chapter_conflicts "{\"chapterId\":$c}"; done
call get_chapter_conflicts '{}'
call get_conflict_types '{}'
call get_severity_levels '{}'
call get_conflict_statuses '{}'
# Foreshadowing and the timeline.
for b in "$b1" "$b2" "$missing"; do
  call get_foreshadowing "{\"bookId\":$b}"
  call get_high_priority_foreshadowings "{\"bookId\":$b}"
  call get_foreshadowing_stats "{\"bookId\":$b}"
  call get_timeline_events "{\"bookId\":$b}"
done
call get_foreshadowing '{}'
call get_high_priority_foreshadowings '{}'
call get_foreshadowing_stats '{"bookId":"x"}'
call get_timeline_events '{}'
for c in "$c1" "$c2" "$c3" "$missing"; do call detect_foreshadowing_recovery "{\"chapterId\":$c}"; done
call detect_foreshadowing_recovery '{}'
# The world.
for b in "$b1" "$b2" "$missing"; do
  call get_worldview_entries "{\"bookId\":$b}"
  call get_factions "{\"bookId\":$b}"
  call get_quests "{\"bookId\":$b}"
done
call get_worldview_entries '{}'
call get_factions '{}'
call get_quests '{"bookId":true}'
# Statistics (the writing stats and speed count days back from today: they read the clock).
for b in "$b1" "$b2" "$missing"; do
  call get_writing_stats "{\"bookId\":$b}"
  call get_character_frequency "{\"bookId\":$b,\"userId\":0}"
done
for d in 1 7 30 0; do call get_writing_speed_data "{\"bookId\":$b1,\"days\":$d}"; done
call get_writing_speed_data "{\"bookId\":$b1}"
call get_writing_stats '{}'
call get_character_frequency "{\"bookId\":$b1}"
# The writing service's reads (no service here: they answer its failure).
call get_sensitive_words '{}'
call get_enabled_sensitive_words '{}'
call get_enabled_sensitive_words '{"minLevel":2}'
call get_enabled_sensitive_words '{"minLevel":"2"}'
call check_sensitive_text '{"text":"一段文字"}'
call check_sensitive_text '{}'
call filter_sensitive_words '{"content":"一段文字 🌫️"}'
call filter_sensitive_words '{}'
call get_hot_ideas '{}'
call get_hot_ideas '{"page":2,"pageSize":5}'
call get_hot_idea_detail '{"id":1}'
call get_hot_idea_detail '{}'
call get_writing_tools '{}'
call get_tool_nodes '{"toolId":1}'
call get_tool_nodes '{}'
call generate_with_tool_stream '{"toolId":1,"params":{"topic":"雾港"}}'
call generate_with_tool_stream '{"toolId":1}'
call chat_with_deepseek_stream '{"prompt":"你好","useSystem":false,"requestId":"r-1"}'
call chat_with_deepseek_stream '{"prompt":"你好"}'
# Names no build holds.
call no_such_command '{}'
call get_book '{"id":1'

# The table's names in the sources, against the two lists.
declare -A classified=()
for n in "${writes[@]}" "${names[@]}"; do classified[$n]=1; done
unclassified=()
while read -r n; do
  [[ -n ${classified[$n]:-} ]] || unclassified+=("$n")
done < <(grep -ohP '\{\s*"\K[a-z][a-z0-9_]*(?="\s*,\s*(dispatch::)?Mode::)' "$root"/src/commands/*.cpp | sort -u)

# ---- Running and comparing. -------------------------------------------------------------------

restore() {
  rm -rf "$home" "$run_dir" && cp -a "$pristine" "$home" && mkdir -p "$run_dir" && chmod 700 "$run_dir"
}
# The reply's part of stderr: the events, and on a failure the rejection's text (last line).
reply_err() {
  grep -a '^\[event\] ' "$1"
  if [[ $(cat "$2") != 0 ]]; then echo "rejection: $(tail -n 1 "$1")"; fi
  return 0
}
# A stretch of FILE around byte OFFSET (1-based), control bytes and broken UTF-8 escaped.
show() {
  python3 - "$1" "${2:-1}" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = max(int(sys.argv[2]) - 1, 0)
lo, hi = max(at - 80, 0), min(at + 160, len(data))
text = data[lo:hi].decode("utf-8", "backslashreplace")
text = "".join(c if c >= " " or c == "\t" else "\\x%02x" % ord(c) for c in text)
print(("…" if lo else "") + text + ("…" if hi < len(data) else ""))
PY
}

differ=0
log_differ=0
only_new=()
declare -A commands_called=()
total=${#names[@]}
for i in "${!names[@]}"; do
  n=${names[$i]}
  a=${argv[$i]}
  commands_called[$n]=1
  f=$(printf '%s/%03d' "$keep" "$i")
  printf '%s %s\n' "$n" "$a" >"$f.call"
  for side in old new; do
    tool=$OLD
    [[ $side == new ]] && tool=$NEW
    restore || { echo "could not copy the store" >&2; exit 2; }
    invoke "$tool" "$n" "$a" >"$f.$side.out" 2>"$f.$side.err"
    echo $? >"$f.$side.rc"
  done
  reply_err "$f.old.err" "$f.old.rc" >"$f.old.reply"
  reply_err "$f.new.err" "$f.new.rc" >"$f.new.reply"
  if ! cmp -s "$f.old.out" "$f.new.out" || ! cmp -s "$f.old.rc" "$f.new.rc" ||
    ! cmp -s "$f.old.reply" "$f.new.reply"; then
    # A command the old build does not hold at all is new, not a changed reply.
    if grep -qxF "rejection: Command $n not found" "$f.old.reply" &&
      ! grep -qxF "rejection: Command $n not found" "$f.new.reply"; then
      only_new+=("$n")
      continue
    fi
    differ=$((differ + 1))
    echo "DIFFERS: $n $a"
    echo "  exit status: old $(cat "$f.old.rc"), new $(cat "$f.new.rc")"
    if ! cmp -s "$f.old.out" "$f.new.out"; then
      at=$(cmp "$f.old.out" "$f.new.out" 2>&1 | sed -n 's/.* differ: byte \([0-9]*\).*/\1/p')
      [[ -n $at ]] || at=$(( $(wc -c <"$f.old.out") < $(wc -c <"$f.new.out") ? $(wc -c <"$f.old.out") : $(wc -c <"$f.new.out") ))
      echo "  stdout first differs at byte $at (sizes: old $(wc -c <"$f.old.out"), new $(wc -c <"$f.new.out"))"
      echo "  old: $(show "$f.old.out" "$at")"
      echo "  new: $(show "$f.new.out" "$at")"
    fi
    if ! cmp -s "$f.old.reply" "$f.new.reply"; then
      echo "  old stderr reply: $(show "$f.old.reply")"
      echo "  new stderr reply: $(show "$f.new.reply")"
    fi
  elif ! cmp -s "$f.old.err" "$f.new.err"; then
    log_differ=$((log_differ + 1))
    echo "log notes differ (replies equal): $n $a"
  fi
done

ok=0 failed=0 bytes=0
for i in "${!names[@]}"; do
  f=$(printf '%s/%03d' "$keep" "$i")
  if [[ $(cat "$f.new.rc") == 0 ]]; then ok=$((ok + 1)); else failed=$((failed + 1)); fi
  bytes=$((bytes + $(wc -c <"$f.new.out")))
done
echo "compared $total calls of ${#commands_called[@]} commands ($ok answered, $failed refused;" \
  "$bytes bytes of stdout a side): $differ differ, $((total - differ - ${#only_new[@]})) equal byte for byte"
if [[ ${#only_new[@]} -gt 0 ]]; then
  echo "  ${#only_new[@]} calls of commands only the new build holds: $(printf '%s\n' "${only_new[@]}" | sort -u | tr '\n' ' ')"
fi
[[ $log_differ -gt 0 ]] && echo "  $log_differ calls with equal replies had different log notes on stderr"
if [[ ${#unclassified[@]} -gt 0 ]]; then
  echo "  not read here and not listed as writes: ${unclassified[*]}"
fi
[[ $differ -eq 0 ]]
