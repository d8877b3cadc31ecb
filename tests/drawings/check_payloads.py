#!/usr/bin/env python3
"""Reads every payload of a markup database with Python's own sqlite3 and json, and
checks that each is one JSON object whose keys are sorted at every level. Prints the
number of payloads checked; exits 1 naming the first payload that fails."""
import json
import sqlite3
import sys


def sorted_everywhere(value):
    if isinstance(value, dict):
        keys = list(value.keys())
        return keys == sorted(keys) and all(sorted_everywhere(v) for v in value.values())
    if isinstance(value, list):
        return all(sorted_everywhere(v) for v in value)
    return True


connection = sqlite3.connect(sys.argv[1])
count = 0
for table in ("markup_op", "markup_local"):
    for (payload,) in connection.execute(f"SELECT payload FROM {table}"):
        value = json.loads(payload)
        if not isinstance(value, dict) or not sorted_everywhere(value):
            print(f"{table}: keys not sorted: {payload}")
            sys.exit(1)
        count += 1
print(count)
