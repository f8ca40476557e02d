# Sourced by bench/run: the songs, made in $work (the shared helpers of
# tests/songs/song_lib.sh: tone, repeat, restate).

status "making songs in $work ..."
cd "$work"
tone tone.wav 48000 2 10
# CBR 48 kHz 128 kbit/s stereo without an info frame: 384-byte frames, none
# padded, so copies of the stream join into one longer stream.
lame --quiet -t --cbr -b 128 tone.wav cbr_unit.mp3
(( $(stat -c %s cbr_unit.mp3) % 384 == 0 )) || { echo "$0: CBR frames are not 384 bytes" >&2; exit 1; }
# VBR with an info frame (Xing + LAME tag, 384 bytes here) and the same without it.
lame --quiet -V 4 tone.wav vbr_xing_unit.mp3
lame --quiet -V 4 -t tone.wav vbr_unit.mp3
xing_bytes=$(( $(stat -c %s vbr_xing_unit.mp3) - $(stat -c %s vbr_unit.mp3) ))
cmp -s <(tail -c +$((xing_bytes + 1)) vbr_xing_unit.mp3) vbr_unit.mp3 \
    || { echo "$0: the VBR encodes differ past the info frame" >&2; exit 1; }

for i in 0 1; do repeat cbr_unit.mp3 "cut$i.mp3" $((cut_sizes[i] * MiB)); done
repeat cbr_unit.mp3 length_cbr.mp3 $((length_mib * MiB)) 0
repeat vbr_unit.mp3 length_vbr_noxing.mp3 $((length_mib * MiB)) 0
# with_info_frame PLAIN OUT: the info frame in front of the repeated VBR frames
# of PLAIN, its frame and byte counts set to the long stream's (its seek table
# still describes one copy) and the encoder tag's checksum made to match
# again: a song as an encoder would have written it, so its info frame is believed.
unit_frames=$(restate vbr_xing_unit.mp3 checksum=keep | field frames)
with_info_frame() {
    local copies=$(( $(stat -c %s "$1") / $(stat -c %s vbr_unit.mp3) ))
    { head -c "$xing_bytes" vbr_xing_unit.mp3; cat "$1"; } > "$2"
    restate "$2" frames=$((unit_frames * copies)) bytes=size >/dev/null
}
with_info_frame length_vbr_noxing.mp3 length_vbr_xing.mp3
repeat cbr_unit.mp3 play_small.mp3 $((play_small_mib * MiB)) 0
repeat cbr_unit.mp3 play_big.mp3 $((play_big_mib * MiB)) 0
# No info frame: its length is counted frame by frame. And one whose info frame holds.
repeat cbr_unit.mp3 stall.mp3 $((stall_mib * MiB)) 0
repeat vbr_unit.mp3 stall_vbr.mp3 $((stall_mib * MiB)) 0
with_info_frame stall_vbr.mp3 stall_tagged.mp3
rm -f stall_vbr.mp3
rm -f tone.wav
