#!/usr/bin/python3
"""Fuzz driver of murlex-engine's request loop: mutated request lines of every method (bad bytes,
cut lines, deep nesting, wrong types, odd numbers, stray keys) written in batches to a real engine.
Whatever arrives, every line gets exactly one reply line (plus "llama.partial" events for a
generation), in order, as valid UTF-8 JSON with "ok" and the request's id (or null), and the
engine ends with exit code 0 when its input closes. A crash, a hang (timeout), a lost or extra
reply fails the run and prints the seed and the batch to reproduce it.

    engine_fuzz.py ENGINE MODELS SILERO_DIR [--seconds S] [--seed N|random]

`make test` runs it for a few seconds; the bench target fuzz_engine_long for minutes."""
import base64
import json
import os
import random
import struct
import subprocess
import sys
import time
from test_time import scaled

ENGINE, MODELS, SILERO_DIR = sys.argv[1:4]
SECONDS, SEED = 8.0, 1
args = sys.argv[4:]
while args:
    flag, value = args[0], args[1]
    args = args[2:]
    if flag == "--seconds":
        SECONDS = float(value)
    elif flag == "--seed":
        SEED = int(time.time()) if value == "random" else int(value)

SILERO = os.path.join(SILERO_DIR, "silero_vad_v5.onnx")
T = os.path.join(MODELS, "synthetic-transducer")
EMB = os.path.join(MODELS, "synthetic-embedding.onnx")
SEG = os.path.join(MODELS, "synthetic-segmentation.onnx")


def pcm(rng, samples):
    return base64.b64encode(struct.pack("<%dh" % samples, *(rng.randint(-3000, 3000) for _ in range(samples)))).decode()


def seeds(rng):
    """Well-formed requests of every method; the mutations start from these."""
    p = pcm(rng, rng.choice([1, 511, 512, 1600, 4000]))
    return [
        ("vad.load", {"path": SILERO, "threshold": 0.5, "window_overlap": rng.choice([0, 64])}),
        ("vad.feed", {"pcm": p, "sample_rate": 16000, "with_state": True}),
        ("vad.feed", {"pcm": p}),
        ("vad.flush", {"with_state": rng.choice([True, False])}),
        ("vad.reset", {}),
        ("asr.load", {"path": T, "kind": "nemo-transducer",
                      "files": ["encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"]}),
        ("asr.decode", {"pcm": p}),
        ("speaker.embed", {"path": EMB, "pcm": p, "threads": rng.choice([1, 2])}),
        ("speaker.diarize", {"segmentation_path": SEG, "embedding_path": EMB, "pcm": p,
                             "num_speakers": rng.choice([-1, 2])}),
        ("llama.generate", {"prompt": "x", "max_tokens": 2}),
        ("audio.decode", {"source": "/nonexistent/a.wav", "destination": "/tmp/never-written.wav"}),
        ("no.such", {}),
    ]


ODD_VALUES = [None, True, False, 0, -1, 1e308, -1e-308, 2 ** 63, "", "x", "\u0000", "é", [], {}, [[]],
              {"a": {"b": []}}, 16000, 16000.5, "AAA=", "A" * 7]
ODD_BYTES = [b"\xff", b"\xc0\x80", b"\xed\xa0\x80", b"\x00", b"\r", b"\\", b'"', b"\\u", b"\\ud800", b"[", b"{",
             b"]", b"}", b",", b":", b"1e400", b"-", b"=", b"+/", b" "]


def mutate(rng, method, payload):
    """One request line (bytes, no line feed), mutated structurally and then byte-wise."""
    request = {"id": rng.choice([rng.randint(0, 10 ** 6), "s%d" % rng.randint(0, 99), None, [1, {"a": 2}]]),
               "type": method, "payload": dict(payload)}
    for _ in range(rng.randint(0, 3)):
        kind = rng.randrange(6)
        target = request.get("payload")
        if not isinstance(target, dict):
            target = {}
        if kind == 0 and target:
            del target[rng.choice(list(target))]
        elif kind == 1:
            key = rng.choice(list(target) or ["pcm"])
            target[key] = rng.choice(ODD_VALUES)
        elif kind == 2:
            request[rng.choice(["id", "type", "payload", "extra"])] = rng.choice(ODD_VALUES)
        elif kind == 3:
            request.pop(rng.choice(["id", "type", "payload"]), None)
        elif kind == 4 and isinstance(target.get("pcm"), str) and target["pcm"]:
            text = target["pcm"]
            at = rng.randrange(len(text))
            target["pcm"] = text[:at] + rng.choice("A=/+ -_\n\u00e9") + text[at + 1:]
        elif kind == 5:
            request["payload"] = {"a": json.loads("[" * 50 + "]" * 50)} if rng.random() < 0.5 else target
    line = json.dumps(request, ensure_ascii=rng.random() < 0.5).encode()
    for _ in range(rng.choice([0, 0, 0, 1, 2, 4])):
        at = rng.randrange(len(line) + 1)
        op = rng.randrange(3)
        if op == 0:
            line = line[:at] + line[at + rng.randint(1, 6):]
        elif op == 1:
            line = line[:at] + rng.choice(ODD_BYTES) + line[at:]
        else:
            line = line[:at] + bytes([rng.randrange(256)]) + line[at + 1:]
    if rng.random() < 0.01:
        line = b"[" * rng.randint(900, 5000) + line
    return line.replace(b"\n", b" ")


def check_batch(rng, lines, timeout):
    data = b"".join(line + b"\n" for line in lines)
    proc = subprocess.run([ENGINE], input=data, capture_output=True, timeout=scaled(timeout))
    problems = []
    if proc.returncode != 0:
        problems.append("exit code %d" % proc.returncode)
    out = proc.stdout
    if out and not out.endswith(b"\n"):
        problems.append("output does not end with a line feed")
    replies = []
    for raw in out.split(b"\n")[:-1]:
        try:
            value = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            problems.append("unreadable output line %r: %s" % (raw[:200], e))
            continue
        # Events the engine sends before a request's reply (partial text, progress) are no replies.
        if isinstance(value, dict) and value.get("type") in ("llama.partial", "audio.progress", "speaker.progress") and "ok" not in value:
            continue
        if not isinstance(value, dict) or not isinstance(value.get("ok"), bool) or "id" not in value:
            problems.append("not a reply: %r" % raw[:200])
        replies.append(value)
    if len(replies) != len(lines):
        problems.append("%d lines but %d replies" % (len(lines), len(replies)))
    for line, reply in zip(lines, replies):
        try:
            sent = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError, RecursionError):
            continue
        if isinstance(sent, dict) and "id" in sent and isinstance(sent.get("payload"), dict) \
                and isinstance(reply, dict) and reply.get("id") not in (sent["id"], None):
            problems.append("reply id %r for request id %r" % (reply.get("id"), sent["id"]))
    return problems, proc.stderr


def main():
    rng = random.Random(SEED)
    deadline = time.monotonic() + SECONDS
    batches = lines_sent = 0
    while time.monotonic() < deadline:
        batch = [mutate(rng, *rng.choice(seeds(rng))) for _ in range(rng.randint(5, 40))]
        try:
            problems, stderr = check_batch(rng, batch, timeout=120)
        except subprocess.TimeoutExpired:
            problems, stderr = ["the engine did not finish within 120 s"], b""
        batches += 1
        lines_sent += len(batch)
        if problems:
            print("seed %d, batch %d:" % (SEED, batches))
            for p in problems[:10]:
                print("  " + p)
            print("batch:")
            for line in batch:
                print("  " + repr(line[:300]))
            print("engine stderr (end):\n" + stderr[-1500:].decode("utf-8", "replace"))
            return 1
    print("engine fuzz: %d lines in %d engine runs, seed %d: every line answered once, exit 0"
          % (lines_sent, batches, SEED))
    return 0


if __name__ == "__main__":
    sys.exit(main())
