#!/usr/bin/env python3
"""Reads an offline manifest with Python's own json and datetime, as another tool
would. Checks that keys are sorted at every level and that every date reads as UTC;
prints one line per date (key and ISO form). Exits 1 naming the first problem."""
import datetime
import json
import sys


def sorted_everywhere(value):
    if isinstance(value, dict):
        keys = list(value.keys())
        return keys == sorted(keys) and all(sorted_everywhere(v) for v in value.values())
    if isinstance(value, list):
        return all(sorted_everywhere(v) for v in value)
    return True


def moment(text, where):
    if not text.endswith("Z"):
        print(f"{where}: not UTC: {text}")
        sys.exit(1)
    return datetime.datetime.fromisoformat(text[:-1] + "+00:00")


with open(sys.argv[1], encoding="utf-8") as f:
    manifest = json.load(f)
if not sorted_everywhere(manifest):
    print("keys not sorted")
    sys.exit(1)
if "syncedAt" in manifest:
    print("syncedAt", moment(manifest["syncedAt"], "syncedAt").isoformat())
for entry in manifest["entries"]:
    when = moment(entry["downloadedAt"], "downloadedAt")
    print(entry["sheetRevisionId"], "downloadedAt", when.isoformat())
