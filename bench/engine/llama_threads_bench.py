#!/usr/bin/env python3
"""Generation speed with 1, 4 and 8 threads while every core is busy with other work.

  llama_threads_bench.py <murlex-engine> <model.gguf> [tokens]

The floor is the same generation with one thread before the busy processes start, measured in the
same run; every loaded figure is printed as a ratio to it. The engine starts its worker threads
with passive waits unless told otherwise; the last row asks for spinning waits (the runtime's
own default) to show what they cost under the same load, stopped after a time limit. It prints
figures; it never passes or fails on them.
"""
import json
import os
import subprocess
import sys
import time

SPIN_LIMIT_S = 60.0


def busy_loops(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


class Engine:
    def __init__(self, program, env_extra):
        env = dict(os.environ)
        env.update(env_extra)
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
        self.next_id = 0

    def request(self, kind, payload):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "type": kind, "payload": payload}) + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine ended without a reply")
            reply = json.loads(line)
            if reply.get("type", "").endswith(".partial"):
                continue
            if not reply.get("ok"):
                raise RuntimeError(f"{kind}: {reply}")
            return reply.get("result", {})

    def close(self):
        try:
            self.proc.kill()
        finally:
            self.proc.wait()


def generation_seconds(program, model, threads, tokens, env_extra=None, limit=None):
    engine = Engine(program, env_extra or {})
    try:
        engine.request("llama.load", {"path": model, "context_size": 512, "threads": threads})
        engine.request("llama.generate", {"prompt": "l", "max_tokens": 2})  # warm-up
        if limit is None:
            start = time.monotonic()
            engine.request("llama.generate", {"prompt": "l", "max_tokens": tokens})
            return time.monotonic() - start
        # Spinning waits can take minutes under load: give up after the limit.
        import threading
        done = {}

        def run():
            start = time.monotonic()
            try:
                engine.request("llama.generate", {"prompt": "l", "max_tokens": tokens})
                done["s"] = time.monotonic() - start
            except Exception:  # the engine was killed at the limit
                pass
        worker = threading.Thread(target=run, daemon=True)
        worker.start()
        worker.join(limit)
        return done.get("s")
    finally:
        engine.close()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, model = sys.argv[1], sys.argv[2]
    tokens = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    cores = os.cpu_count() or 8
    floor = min(generation_seconds(program, model, 1, tokens) for _ in range(3))
    print(f"llama.generate under contention: {tokens} tokens, {cores} busy processes beside it")
    print(f"{'case':52s} {'seconds':>9s} {'vs floor':>9s}")
    print(f"{'floor: 1 thread, before the busy processes start':52s} {floor:9.3f} {1.0:9.2f}")
    # What passive waits cost while the machine has cores to spare.
    # (Spinning can stall for minutes when other work shares the machine: each run is stopped at
    # the limit.)
    for label, env in (("8 threads, not loaded, passive waits", {}), ("8 threads, not loaded, spinning waits", {"OMP_WAIT_POLICY": "ACTIVE"})):
        runs = [generation_seconds(program, model, 8, tokens, env, SPIN_LIMIT_S) for _ in range(3)]
        finished = [run for run in runs if run is not None]
        if finished:
            print(f"{label:52s} {min(finished):9.3f} {min(finished) / floor:9.2f}")
        else:
            print(f"{label:52s} {'>' + str(int(SPIN_LIMIT_S)):>9s} {'>' + str(int(SPIN_LIMIT_S / floor)):>9s}  (stopped)")
    loops = busy_loops(cores)
    try:
        time.sleep(0.5)
        for threads in (1, 4, 8):
            s = min(generation_seconds(program, model, threads, tokens) for _ in range(2))
            print(f"{f'{threads} threads, loaded, passive waits':52s} {s:9.3f} {s / floor:9.2f}")
        s = generation_seconds(program, model, 8, tokens, {"OMP_WAIT_POLICY": "ACTIVE"}, SPIN_LIMIT_S)
        label = "8 threads, loaded, spinning waits"
        if s is None:
            print(f"{label:52s} {'>' + str(int(SPIN_LIMIT_S)):>9s} {'>' + str(int(SPIN_LIMIT_S / floor)):>9s}  (stopped)")
        else:
            print(f"{label:52s} {s:9.3f} {s / floor:9.2f}")
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
