#!/usr/bin/env python3
"""Reads quilldrake-job's JSON lines and prints, per trigger, the moments whose text
matches the trigger's pattern from the job request (what the interface would turn
into clips)."""
import json
import re
import sys


def main(request_path: str) -> int:
    request = json.load(open(request_path))
    patterns = {}
    for trigger in request["triggers"]:
        pattern = trigger["parser"]["regex"]
        flags = re.I if pattern.startswith("(?ims)") else 0
        patterns[trigger["id"]] = re.compile(pattern.removeprefix("(?ims)"), flags | re.S)

    results = 0
    hits = {trigger_id: [] for trigger_id in patterns}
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
    for trigger_id, moments in hits.items():
        print(f"\n{trigger_id}: {len(moments)} matching samples")
        last = None
        for timestamp, value in moments:
            if value != last:
                print(f"  {timestamp:6.1f} s  {value}")
            last = value
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
