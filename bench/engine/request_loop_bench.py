#!/usr/bin/env python3
"""Request-loop overhead of murlex-engine: replies per second for a long stream of small requests,
and the time to read and answer one line of the maximal 32 MiB size."""
import base64
import subprocess
import sys
import threading
import time

ENGINE = sys.argv[1]
DECODE_BENCH = sys.argv[2] if len(sys.argv) > 2 else None
MAX_LINE = 33554432


def stream_of_small_requests(count):
    data = b"".join(b'{"id":%d,"type":"bench.none","payload":{}}\n' % i for i in range(count))
    proc = subprocess.Popen([ENGINE], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def feed():
        proc.stdin.write(data)
        proc.stdin.close()

    start = time.perf_counter()
    writer = threading.Thread(target=feed)
    writer.start()
    replies = sum(1 for _ in proc.stdout)
    elapsed = time.perf_counter() - start
    writer.join()
    proc.wait()
    assert replies == count, replies
    print("small requests: %d replies in %.2f s = %.0f replies/s" % (count, elapsed, count / elapsed))


def one_maximal_line():
    # The largest PCM payload a handler accepts, padded to exactly 32 MiB.
    pcm = base64.b64encode(bytes(range(256)) * (19200000 // 256)).decode()
    head = '{"id":1,"type":"bench.none","payload":{"sample_rate":16000,"pcm":"%s","pad":"' % pcm
    tail = '"}}'
    line = (head + "x" * (MAX_LINE - len(head) - len(tail)) + tail).encode() + b"\n"
    assert len(line) == MAX_LINE + 1
    proc = subprocess.Popen([ENGINE], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    # Warm the process first so start-up is not counted.
    proc.stdin.write(b'{"id":0,"payload":{}}\n')
    proc.stdin.flush()
    proc.stdout.readline()
    start = time.perf_counter()
    proc.stdin.write(line)
    proc.stdin.flush()
    reply = proc.stdout.readline()
    elapsed = time.perf_counter() - start
    proc.stdin.close()
    proc.wait()
    assert b"Unknown inference command" in reply, reply
    print("one 32 MiB line (read, parse, answer): %.1f ms" % (elapsed * 1000))


if __name__ == "__main__":
    stream_of_small_requests(200000)
    one_maximal_line()
    if DECODE_BENCH:
        subprocess.run([DECODE_BENCH, "pcm"], check=True)
