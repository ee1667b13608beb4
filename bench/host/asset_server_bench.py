#!/usr/bin/env python3
"""Printed figures, never pass/fail: how long the meeting player's request to the loopback audio
server takes while other local programs hold connections open to it (idle, or sending a request
head without the token that never ends). Runs the desktop services through services_harness on a
private Xvfb, as the services tests do.

Usage (under dbus-run-session): asset_server_bench.py HARNESS_DIR
"""
import json
import math
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import wave

HARNESS = os.path.join(sys.argv[1], "services_harness")


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(r, 16)
    os.close(r)
    return proc, ":" + number.decode().strip()


def timed_get(url, timeout=60):
    started = time.perf_counter()
    try:
        req = urllib.request.Request(url, headers={"Range": "bytes=0-65535"})
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            resp.read()
            ok = resp.status == 206
    except Exception:
        ok = False
    return (time.perf_counter() - started) * 1000, ok


def main():
    tmp = tempfile.mkdtemp(prefix="murlex-asset-bench-")
    audio = os.path.join(tmp, "meeting.wav")
    with wave.open(audio, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i / 5))) for i in range(16000 * 10)))
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    harness = subprocess.Popen([HARNESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
    try:
        harness.stdin.write(json.dumps({"id": 1, "method": "file.url", "args": {"path": audio}}) + "\n")
        harness.stdin.flush()
        url = None
        for line in harness.stdout:
            try:
                value = json.loads(line)
            except ValueError:
                continue
            if value.get("id") == 1:
                url = value["result"]
                break
        host, port = url.split("/")[2].split(":")
        token_path = "/" + "0" * 32 + "/x"
        print("loopback audio server: a 64 KiB range request while other connections are held open")
        for idle, tokenless in [(0, 0), (20, 0), (20, 20), (100, 100)]:
            held = []
            for _ in range(idle):
                held.append(socket.create_connection((host, int(port))))
            for _ in range(tokenless):
                s = socket.create_connection((host, int(port)))
                s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n" % token_path).encode())
                held.append(s)
            time.sleep(0.2)
            times = []
            failed = 0
            for _ in range(30):
                ms, ok = timed_get(url)
                times.append(ms)
                failed += 0 if ok else 1
            times.sort()
            print("  %3d idle + %3d tokenless: median %.1f ms, p90 %.1f ms, max %.1f ms, failed %d of %d"
                  % (idle, tokenless, statistics.median(times), times[int(0.9 * len(times))], times[-1], failed, len(times)))
            for s in held:
                s.close()
    finally:
        harness.stdin.close()
        harness.wait(timeout=10)
        xvfb.kill()


if __name__ == "__main__":
    main()
