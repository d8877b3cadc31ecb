#!/usr/bin/env python3
"""Reads one JSON document per line on standard input and writes each back as Python
writes it compactly with sorted keys, one per line, for comparison with JsonValue."""
import json
import sys

for line in sys.stdin.read().splitlines():
    value = json.loads(line)
    print(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
