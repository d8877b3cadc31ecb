"""Writes a binary property list shaped like a tour document with Python's plistlib.

Usage: write_tour_plist.py OUT MEGABYTES
The image dictionaries hold MEGABYTES of distinct data values; "version" and
"metadata" are small and hold every property-list type.
"""
import datetime
import plistlib
import sys

out, megabytes = sys.argv[1], int(sys.argv[2])
chunk = 1 << 20
images = {f"shot-{i:03}": bytes([i % 251]) * chunk for i in range(megabytes)}
half = len(images) // 2
names = sorted(images)
document = {
    "version": 1,
    "metadata": {
        "id": "tour-Ünïcode ✓",
        "serverId": -7,
        "big": 2**62,
        "ratio": 2.0,
        "offset": -0.125,
        "synced": False,
        "createdAt": datetime.datetime(2026, 3, 1, 9, 15, 0, 7000),
        "recordedAt": datetime.datetime(1999, 12, 31, 23, 59, 59, 1000),
        "thumbnail": b"\x89PNG\x00\x01",
        "shots": [
            {"id": "s1", "steps": [1, 2], "isSection": True},
            {"id": "s2", "steps": [], "title": ""},
        ],
        "empty": {},
    },
    "originals": {name: images[name] for name in names[:half]},
    "annotated": {name: images[name] for name in names[half:]},
    "annotationStates": {},
}
with open(out, "wb") as f:
    plistlib.dump(document, f, fmt=plistlib.FMT_BINARY)
