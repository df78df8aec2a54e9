#!/usr/bin/env python3
"""Places a stereo file on the "noisy" track of a saved Ardour session, as an import would:
the two channels as mono sources in the session's audio folder and one whole-file region at
frame 0. Ardour's Lua session tool has no import (that lives in its editor), so the session
file is edited between the two Lua runs.

Usage: place-region.py SESSION_DIR LEFT.wav RIGHT.wav FRAMES
"""
import os
import shutil
import sys
import xml.etree.ElementTree as ET


def main():
    session_dir, left, right, frames = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    path = os.path.join(session_dir, "pelvar.ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    audio_dir = os.path.join(session_dir, "interchange", os.path.basename(session_dir), "audiofiles")
    os.makedirs(audio_dir, exist_ok=True)

    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    sources = root.find("Sources")
    source_ids = []
    for channel, wav in enumerate((left, right)):
        name = os.path.basename(wav)
        shutil.copy(wav, os.path.join(audio_dir, name))
        source_id = new_id()
        source_ids.append(source_id)
        ET.SubElement(sources, "Source", {
            "name": name, "type": "audio", "flags": "", "id": source_id, "channel": "0",
            "origin": "", "gain": "1", "take-id": ""})

    track = next(r for r in root.iter("Route") if r.get("name") == "noisy")
    playlist = next(p for p in root.find("Playlists") if p.get("id") == track.get("audio-playlist"))
    # Positions and lengths in samples: Ardour 7 reads plain numbers as sample counts.
    region = {
        "name": "noisy", "type": "audio", "id": new_id(), "position": "0", "start": "0",
        "length": str(frames), "sync-position": "0", "ancestral-start": "0",
        "ancestral-length": "0", "stretch": "1", "shift": "1", "muted": "0", "opaque": "1",
        "locked": "0", "video-locked": "0", "automatic": "0", "whole-file": "0", "import": "0",
        "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0",
        "hidden": "0", "position-locked": "0", "valid-transients": "0", "layering-index": "0",
        "scale-amplitude": "1", "envelope-active": "0", "default-fade-in": "0",
        "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
        "channels": "2"}
    for channel, source_id in enumerate(source_ids):
        region["source-%d" % channel] = source_id
        region["master-source-%d" % channel] = source_id
    ET.SubElement(playlist, "Region", region)
    root.set("id-counter", str(next_id + 1))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
