#!/usr/bin/env python3
"""Reads quilldrake-job's JSON lines and prints what the interface would make of
them: for a pattern trigger, each moment whose text matches (samples less than a
second apart form one moment); for a stat tracker (a pattern with a group), each
change of the tracked number."""
import json
import re
import sys


def compile_pattern(pattern: str) -> re.Pattern:
    flags = 0
    if pattern.startswith("(?ims)"):
        pattern, flags = pattern[len("(?ims)"):], re.I | re.M | re.S
    return re.compile(pattern, flags)


def main(request_path: str) -> int:
    request = json.load(open(request_path))
    patterns = {t["id"]: compile_pattern(t["parser"]["regex"]) for t in request["triggers"]}
    hits = {trigger_id: [] for trigger_id in patterns}
    results = 0
    for line in sys.stdin:
        event = json.loads(line)
        if event["event"] != "trigger-run":
            continue
        results += 1
        payload = event["payload"]
        text = " ".join(str(payload["value"]).split())
        match = patterns[payload["triggerId"]].search(text)
        if match:
            hits[payload["triggerId"]].append((payload["timestamp"], match.group(1) if match.groups() else text))

    print(f"{results} results read")
    for trigger_id, samples in hits.items():
        tracker = patterns[trigger_id].groups > 0
        print(f"\n{trigger_id}:" + (" value changes" if tracker else " moments"))
        if tracker:
            last = None
            for timestamp, value in samples:
                if value != last:
                    print(f"  {timestamp:6.1f} s  {value}")
                last = value
            continue
        moments = []
        for timestamp, text in samples:
            if moments and timestamp - moments[-1][1] <= 1.0:
                moments[-1][1] = timestamp
            else:
                moments.append([timestamp, timestamp, text])
        for start, end, text in moments:
            print(f"  {start:6.1f} - {end:5.1f} s  {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
