#!/usr/bin/env python3
"""murlex-audio capture cost and delay, against a private PulseAudio server.

1. CPU time (user + system) of the agent over a 60-second two-track capture session, per minute of
   audio and as a share of one core.
2. Delay from a sound reaching the sink to the chunk that carries it on the agent's standard
   output: short tone bursts are played into the default sink; a 5 ms reader on the sink's monitor
   marks when each burst reaches the sink, and the agent's output marks when the chunk holding the
   burst's onset arrives. Median and 95th percentile."""
import base64
import os
import statistics
import struct
import subprocess
import sys
import threading
import time

AGENT = sys.argv[1]
sys.path.insert(0, sys.argv[2])
os.environ["MURLEX_AUDIO"] = AGENT
from sound_fixture import Agent, SoundServer  # noqa: E402

SECONDS = int(os.environ.get("MURLEX_BENCH_SECONDS", "60"))
RATE = 16000
BURST_EVERY = 0.737  # not a multiple of the 160 ms chunk, so onsets fall all over a chunk
THRESHOLD = 3000


def burst_file(path, seconds):
    samples = []
    import math
    t = 0.5
    onsets = []
    while t < seconds - 0.5:
        onsets.append(int(t * RATE))
        t += BURST_EVERY
    total = int(seconds * RATE)
    data = bytearray(total * 2)
    for start in onsets:
        for i in range(int(0.05 * RATE)):
            v = int(12000 * math.sin(2 * math.pi * 1000 * i / RATE))
            struct.pack_into("<h", data, (start + i) * 2, v)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" + struct.pack("<I", len(data)))
        f.write(data)
    return len(onsets)


def onsets_in(samples):
    """Indices where the signal rises above the threshold after at least 100 ms below it."""
    found, quiet = [], 1600
    for i, s in enumerate(samples):
        if abs(s) > THRESHOLD:
            if quiet >= 1600:
                found.append(i)
            quiet = 0
        else:
            quiet += 1
    return found


def session(server, wav, seconds, reference_latency_ms=None):
    """One capture session while the bursts play; returns (rusage, timed messages, reference onsets)."""
    arrivals = []  # when each burst reached the sink, by the reference reader
    reference = None
    if reference_latency_ms:
        reference = subprocess.Popen(["parec", "-d", "speakers.monitor", "--latency-msec=%d" % reference_latency_ms,
                                      "--raw", "--format=s16le", "--rate=16000", "--channels=1"],
                                     env=server.env(), stdout=subprocess.PIPE)

        def read_reference():
            quiet = 1600
            while True:
                block = reference.stdout.read(160)  # 5 ms
                if not block:
                    return
                now = time.monotonic()
                for (s,) in struct.iter_unpack("<h", block):
                    if abs(s) > THRESHOLD:
                        if quiet >= 1600:
                            arrivals.append(now)
                        quiet = 0
                    else:
                        quiet += 1
        threading.Thread(target=read_reference, daemon=True).start()

    agent = Agent(["capture", "--mic", "--system"], server.env())
    agent.wait_for(lambda m: m["type"] == "ready")
    agent.send("start\n")
    agent.wait_for(lambda m: m.get("track") == "system")
    player = server.play(wav, sink="speakers") if wav else None
    time.sleep(seconds)
    agent.send("stop\n")
    _, _, usage = os.wait4(agent.proc.pid, 0)
    agent.proc.returncode = 0
    agent.reader.join(10)
    if player:
        player.kill()
        player.wait()
    if reference:
        reference.kill()
        reference.wait()
    return usage, agent.timed(), arrivals


def system_chunks(timed):
    return [(t, m) for t, m in timed if m["type"] == "audio" and m["track"] == "system"]


def delays_of(timed, arrivals):
    delays = []
    quiet = 1600
    for t, m in system_chunks(timed):
        hit = False
        for (s,) in struct.iter_unpack("<h", base64.b64decode(m["pcm"])):
            if abs(s) > THRESHOLD:
                if quiet >= 1600:
                    hit = True
                quiet = 0
            else:
                quiet += 1
        if hit:
            before = [a for a in arrivals if a <= t]
            if before and t - before[-1] < BURST_EVERY:
                delays.append((t - before[-1]) * 1000)
    return sorted(delays)


def main():
    with SoundServer() as server:
        wav = os.path.join(server.dir, "bursts.wav")
        burst_file(wav, SECONDS + 2)

        print("murlex-audio capture, two tracks (mic + system), %d s sessions" % SECONDS)
        # The sound server wakes a capture stream once per block it renders: with nothing playing
        # the blocks follow the agent's own 20 ms request, while a low-latency player makes them
        # smaller. Both are measured.
        for label, playing in (("nothing playing", None), ("a 20 ms-latency player playing", wav)):
            usage, timed, _ = session(server, playing, SECONDS)
            cpu = usage.ru_utime + usage.ru_stime
            audio_seconds = sum(len(base64.b64decode(m["pcm"])) / 2 for _, m in system_chunks(timed)) / RATE
            print("  %s: %.1f s of audio per track; agent CPU user %.2f s + system %.2f s = %.3f s per minute "
                  "of audio, %.2f %% of one core; max RSS %.1f MiB"
                  % (label, audio_seconds, usage.ru_utime, usage.ru_stime, cpu / (audio_seconds / 60),
                     100 * cpu / audio_seconds, usage.ru_maxrss / 1024))

        delay_seconds = max(10, SECONDS // 2)
        _, timed, arrivals = session(server, wav, delay_seconds, reference_latency_ms=5)
        delays = delays_of(timed, arrivals)
        if delays:
            p95 = delays[min(len(delays) - 1, int(round(0.95 * (len(delays) - 1))))]
            print("  sink-to-stdout delay over %d bursts (%d s, 5 ms reference reader on the sink's monitor): "
                  "median %.0f ms, 95th percentile %.0f ms, min %.0f ms, max %.0f ms"
                  % (len(delays), delay_seconds, statistics.median(delays), p95, delays[0], delays[-1]))
        else:
            print("  sink-to-stdout delay: no bursts matched")


if __name__ == "__main__":
    main()
