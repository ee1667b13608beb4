#!/usr/bin/env python3
"""Wait policy and thread count of the local model, on an idle machine and beside 8 busy loops.

  llama_threads_bench.py <murlex-engine> <llama_bare_loop> <model.gguf> [tokens]

One run measures, for each of the two machine states, the bare llama.cpp loop (llama_bare_loop:
the engine's calls and nothing else) with fixed thread counts under each wait policy of the
OpenMP runtime, and then the engine as the control service runs it: "threads" 4 in "llama.load",
its own wait policy (a bounded spin) and its own thread count (the cores idle when the generation
starts). The floor of each state is the fastest bare loop of that state; every figure is also shown
as a ratio to it. Best of three runs each (of two for the slow passive and spinning ones); a run
that spins without end is stopped at the limit. It prints figures; it never passes or fails on them.
"""
import json
import os
import subprocess
import sys
import threading
import time

LIMIT_S = 20.0
BUSY_LOOPS = 8
SPIN = "20000"  # the engine's bounded spin (engine/src/thread_policy.h)

POLICIES = [
    ("passive", {"OMP_WAIT_POLICY": "PASSIVE"}),
    (f"bounded spin ({SPIN})", {"GOMP_SPINCOUNT": SPIN}),
    ("runtime default", {}),
    ("spin without end", {"OMP_WAIT_POLICY": "ACTIVE"}),
]


def clean_env(extra):
    env = {k: v for k, v in os.environ.items() if k not in ("OMP_WAIT_POLICY", "GOMP_SPINCOUNT")}
    env.update(extra)
    return env


def bare_seconds(bare, model, threads, tokens, env):
    try:
        out = subprocess.run([bare, model, str(threads), str(tokens)], env=clean_env(env), capture_output=True,
                             text=True, timeout=LIMIT_S)
        return float(out.stdout.strip()) if out.returncode == 0 else None
    except subprocess.TimeoutExpired:
        return None


class Engine:
    def __init__(self, program, env):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=clean_env(env), text=True, bufsize=1)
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
        self.proc.kill()
        self.proc.wait()


def engine_seconds(program, model, threads, tokens, env):
    engine = Engine(program, env)
    done = {}

    def run():
        try:
            engine.request("llama.load", {"path": model, "context_size": 512, "threads": threads})
            engine.request("llama.generate", {"prompt": "l", "max_tokens": 2, "emit_partials": False})
            start = time.monotonic()
            engine.request("llama.generate", {"prompt": "l", "max_tokens": tokens, "emit_partials": False})
            done["s"] = time.monotonic() - start
        except Exception:  # killed at the limit
            pass
    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(LIMIT_S)
    engine.close()
    return done.get("s")


def best(runs):
    finished = [r for r in runs if r is not None]
    return min(finished) if finished else None


def measure(engine, bare, model, tokens, label):
    rows = []
    for threads in (1, 4):
        for name, env in POLICIES:
            if threads == 1 and name != "passive":
                continue  # one thread never waits for another
            repeats = 2 if name in ("spin without end",) else 3
            runs = []
            for _ in range(repeats):
                runs.append(bare_seconds(bare, model, threads, tokens, env))
                if runs[-1] is None:
                    break
            rows.append((f"bare loop, {threads} thread{'s' if threads > 1 else ''}, {name}", best(runs)))
    engine_rows = [
        ("engine, threads 4: bounded spin, idle cores (ours)", {}),
        ("engine, threads 4: bounded spin, all 4 threads", {"MURLEX_LLAMA_FIXED_THREADS": "1"}),
        ("engine, threads 4: passive, all 4 threads (before)", {"OMP_WAIT_POLICY": "PASSIVE", "MURLEX_LLAMA_FIXED_THREADS": "1"}),
    ]
    for name, env in engine_rows:
        rows.append((name, best(engine_seconds(engine, model, 4, tokens, env) for _ in range(3))))
    floor = min(s for label_, s in rows if s is not None and label_.startswith("bare"))
    print(f"\n{label}: floor = fastest bare loop, {floor:.3f} s")
    print(f"{'case':56s} {'seconds':>9s} {'vs floor':>9s}")
    for name, s in rows:
        if s is None:
            print(f"{name:56s} {'>' + str(int(LIMIT_S)):>9s} {'':>9s}  (stopped at the limit)")
        else:
            print(f"{name:56s} {s:9.3f} {s / floor:9.2f}")


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    engine, bare, model = sys.argv[1], sys.argv[2], sys.argv[3]
    tokens = int(sys.argv[4]) if len(sys.argv) > 4 else 64
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"llama.generate, {tokens} tokens; {len(os.sched_getaffinity(0))} cores, load average {load} before the run;"
          f" busy = {BUSY_LOOPS} busy loops beside it")
    measure(engine, bare, model, tokens, "idle machine")
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(BUSY_LOOPS)]
    try:
        time.sleep(0.5)
        measure(engine, bare, model, tokens, f"beside {BUSY_LOOPS} busy loops")
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
