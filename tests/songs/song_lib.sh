# Shared by tests/songs/make_songs.sh and bench/run (sourced): making songs.
# SONG_TOOL names the zembrot_song_tool executable.

# A tone with noise on top: hardly any decoded sample is exactly zero, so a
# run of silence in a recording stands out. -R keeps the noise repeatable.
tone() { # file rate channels seconds
    local file=$1 rate=$2 channels=$3 seconds=$4
    local gens=(sine 440)
    [[ $channels -eq 2 ]] && gens=(sine 440 sine 660)
    sox -R -n -r "$rate" -c "$channels" -b 16 "$file" \
        synth "$seconds" "${gens[@]}" synth pinknoise mix vol 0.4 2>/dev/null
}

# repeat UNIT OUT BYTES [EXACT]: copies of UNIT up to BYTES (whole copies when
# EXACT=0, else cut at BYTES). Frames that join without a gap (no info frame,
# none padded) make one longer stream.
repeat() {
    local unit=$1 out=$2 bytes=$3 exact=${4:-1}
    cp "$unit" "$out.tmp"
    while (( $(stat -c %s "$out.tmp") < bytes )); do cat "$out.tmp" "$out.tmp" > "$out.tmp2"; mv "$out.tmp2" "$out.tmp"; done
    if ((exact)); then
        head -c "$bytes" "$out.tmp" > "$out"
    else
        local unit_bytes; unit_bytes=$(stat -c %s "$unit")
        head -c $(( bytes / unit_bytes * unit_bytes )) "$out.tmp" > "$out"
    fi
    rm -f "$out.tmp"
}

# restate FILE [frames=N] [bytes=N|bytes=size] [checksum=fix|keep]: the info
# frame at the start of FILE made to state other counts; prints the old ones.
restate() { "$SONG_TOOL" "$@"; }
