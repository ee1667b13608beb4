#!/usr/bin/env python3
"""Drives the real murlex-engine through its standard streams: envelope checks, the 32 MiB line
limit, end of input and exit codes."""
import json
import os
import resource
import subprocess
import sys
import unittest
from test_time import scaled

ENGINE = sys.argv.pop(1) if len(sys.argv) > 1 else "murlex-engine"
MAX_LINE = 33554432


def run(data, env_extra=None, preexec_fn=None):
    env = dict(os.environ)
    env.pop("MURLEX_ENGINE_DEBUG", None)
    env.update(env_extra or {})
    proc = subprocess.run([ENGINE], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=env, timeout=scaled(60), preexec_fn=preexec_fn)
    return proc.returncode, proc.stdout, proc.stderr


def replies(out):
    assert out == b"" or out.endswith(b"\n"), out[-80:]
    return [json.loads(line) for line in out.decode("utf-8").split("\n")[:-1]]


def failure(message, id_=None):
    return {"error": message, "id": id_, "ok": False}


def padded_line(size, id_):
    """A request of exactly `size` bytes for a method that does not exist."""
    head = '{"id":%d,"type":"no.such.method","payload":{"pad":"' % id_
    tail = '"}}'
    return (head + "x" * (size - len(head) - len(tail)) + tail).encode()


class Envelope(unittest.TestCase):
    def test_table_of_lines(self):
        cases = [
            (b"", failure(None)),  # parse error: text checked below
            (b"1e400", failure(None)),
            (b'{"id": 7, "type": "vad.reset", "payload": []}', failure("Invalid inference command")),
            (b'{"type": "vad.reset", "payload": {}}', failure("Invalid inference command")),
            (b'{"id": null, "type": "vad.resett", "payload": {}}',
             failure("Unknown inference command", None)),
            (b'{"id": 7, "payload": {}}', failure("Unknown inference command", 7)),
            (b'{"id": 7, "type": 5, "payload": {}}', failure("Expected a string", 7)),
            (b'{"id": {"a": [1, {"b": null}]}, "type": "x", "payload": {}}',
             failure("Unknown inference command", {"a": [1, {"b": None}]})),
            (b'{"id": [1, "two"], "type": "x", "payload": {}}',
             failure("Unknown inference command", [1, "two"])),
            (b'{"id": 8, "type": "AUDIO.DECODE", "payload": {}}', failure("Unknown inference command", 8)),
            (b'{"id": 9, "type": "Audio.decode", "payload": {}}', failure("Unknown inference command", 9)),
            (b'{"id": 10, "type": "audio.decode", "payload": {"source": ""}}\r',
             failure("Model file not installed: ", 10)),
        ]
        data = b"".join(line + b"\n" for line, _ in cases)
        code, out, err = run(data)
        self.assertEqual(code, 0, err)
        got = replies(out)
        self.assertEqual(len(got), len(cases))
        for (line, want), reply in zip(cases, got):
            with self.subTest(line=line):
                if want["error"] is None:
                    self.assertIsNone(reply["id"])
                    self.assertFalse(reply["ok"])
                    self.assertTrue(reply["error"].startswith("[json.exception."), reply["error"])
                else:
                    self.assertEqual(reply, want)
        self.assertIn("number overflow", got[1]["error"])
        # Keys come in byte order on the wire.
        self.assertTrue(out.startswith(b'{"error":'), out[:40])
        self.assertIn(b'{"error":"Expected a string","id":7,"ok":false}\n', out)

    def test_last_request_without_line_feed(self):
        code, out, _ = run(b'{"id": 1, "payload": {}}\n{"id": 2, "payload": {}}')
        self.assertEqual(code, 0)
        self.assertEqual(replies(out), [failure("Unknown inference command", 1),
                                        failure("Unknown inference command", 2)])

    def test_end_of_input_without_requests(self):
        self.assertEqual(run(b"")[:2], (0, b""))
        # A trailing line feed is not a further (empty) request.
        self.assertEqual(len(replies(run(b'{"id":1,"payload":{}}\n')[1])), 1)

    def test_line_size_limit(self):
        exact = padded_line(MAX_LINE, 1)
        over = padded_line(MAX_LINE + 1, 2)
        self.assertEqual(len(exact), MAX_LINE)
        code, out, err = run(exact + b"\n" + over + b"\n" + b'{"id": 3, "payload": {}}\n' + over)
        self.assertEqual(code, 0, err)
        self.assertEqual(replies(out), [
            failure("Unknown inference command", 1),
            failure("Inference command too large"),
            failure("Unknown inference command", 3),
            failure("Inference command too large"),  # unfinished last line, still too large
        ])

    def test_deeply_nested_values_do_not_crash(self):
        deep = "[" * 100000 + "]" * 100000
        code, out, err = run(('{"id":%s,"payload":{}}\n{"id":1,"payload":{"x":%s}}\n%s\n'
                              '{"id":2,"payload":{}}' % (deep, deep, deep)).encode())
        self.assertEqual(code, 0, err[-300:])
        self.assertEqual(replies(out), [failure("Inference command nested too deeply")] * 3 +
                         [failure("Unknown inference command", 2)])

    def test_maximal_line_of_brackets_is_refused_without_building_it(self):
        # Built first and checked afterwards, 33 million nested arrays take gigabytes; with 1 GiB of
        # address space the engine would abort instead of answering.
        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        for line in (b"[" * MAX_LINE, b"[" * (MAX_LINE // 2) + b"]" * (MAX_LINE // 2)):
            code, out, err = run(line + b'\n{"id": 1, "payload": {}}\n', preexec_fn=limit_address_space)
            self.assertEqual(code, 0, err[-300:])
            self.assertEqual(replies(out), [failure("Inference command nested too deeply"),
                                            failure("Unknown inference command", 1)])

    def test_invalid_utf8_input_gets_one_valid_reply_and_output_is_raw_utf8(self):
        # Invalid UTF-8 in a line is the parser's business; the reply stays one valid JSON line.
        code, out, _ = run(b'"\xff"\n{"id":"\xc3\xa9","payload":{}}\n')
        self.assertEqual(code, 0)
        got = replies(out)
        self.assertEqual(len(got), 2)
        self.assertEqual(got[1], failure("Unknown inference command", "\u00e9"))
        self.assertIn('"id":"\u00e9"'.encode(), out)  # raw UTF-8, no escapes


class ExitCodes(unittest.TestCase):
    def test_closed_stdout_reader_exits_with_1(self):
        proc = subprocess.Popen([ENGINE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        proc.stdout.close()
        try:
            proc.stdin.write(b'{"id":1,"payload":{}}\n' * 4)
            proc.stdin.flush()
        except BrokenPipeError:
            pass
        self.assertEqual(proc.wait(timeout=scaled(30)), 1)
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass

    def test_no_stdout_at_start_exits_with_1(self):
        proc = subprocess.run([ENGINE], input=b'{"id":1,"payload":{}}\n', stderr=subprocess.PIPE,
                              stdout=None, close_fds=True, pass_fds=(),
                              preexec_fn=lambda: os.close(1), timeout=scaled(30))
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr, b"")


class ThreadWaitPolicy(unittest.TestCase):
    """The engine's worker threads spin a bounded while at their barriers, then sleep, unless the
    caller chose a policy of the OpenMP runtime."""

    def policy_of_running_engine(self, env_extra):
        env = dict(os.environ)
        env.pop("OMP_WAIT_POLICY", None)
        env.pop("GOMP_SPINCOUNT", None)
        env.update(env_extra)
        proc = subprocess.Popen([ENGINE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        try:
            # One answered request: the process that answers is the one whose environment counts.
            proc.stdin.write(b'{"id":1,"type":"no.such.method","payload":{}}\n')
            proc.stdin.flush()
            reply = json.loads(proc.stdout.readline())
            with open(f"/proc/{proc.pid}/environ", "rb") as f:
                entries = f.read().split(b"\0")
        finally:
            proc.stdin.close()
            proc.wait(timeout=scaled(30))
        self.assertEqual(reply["id"], 1)
        self.assertFalse(reply["ok"])
        found = {}
        for entry in entries:
            name, _, value = entry.partition(b"=")
            if name in (b"OMP_WAIT_POLICY", b"GOMP_SPINCOUNT"):
                found.setdefault(name.decode(), []).append(value.decode())
        return found, proc.returncode

    def test_policy_table(self):
        bounded = {"GOMP_SPINCOUNT": ["20000"]}
        for given, expected in (({}, bounded),
                                ({"OMP_WAIT_POLICY": ""}, {"OMP_WAIT_POLICY": [""], **bounded}),
                                ({"OMP_WAIT_POLICY": "ACTIVE"}, {"OMP_WAIT_POLICY": ["ACTIVE"]}),
                                ({"OMP_WAIT_POLICY": "PASSIVE"}, {"OMP_WAIT_POLICY": ["PASSIVE"]}),
                                ({"GOMP_SPINCOUNT": "5"}, {"GOMP_SPINCOUNT": ["5"]})):
            with self.subTest(given=given):
                found, code = self.policy_of_running_engine(given)
                self.assertEqual(found, expected)
                self.assertEqual(code, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
