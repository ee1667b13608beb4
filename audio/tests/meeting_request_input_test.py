#!/usr/bin/python3
"""`murlex-audio meeting-audio --stdin` on input that is not a request: whatever arrives, the agent
answers with exactly one JSON error line and exit code 1, never a crash or an abort. No sound server
is needed: every case fails while the request is read, before the scan.

    meeting_request_input_test.py [--runs N] [--seed S]

The fuzz part mutates a valid request N times (default 300, a few seconds); `make fuzz` style long
runs pass a larger N."""
import json
import os
import random
import subprocess
import sys
import unittest
from sound_fixture import scaled

AGENT = os.environ["MURLEX_AUDIO"]
RUNS, SEED = 300, 1
for flag in ("--runs", "--seed"):
    if flag in sys.argv:
        at = sys.argv.index(flag)
        value = int(sys.argv[at + 1])
        del sys.argv[at:at + 2]
        RUNS, SEED = (value, SEED) if flag == "--runs" else (RUNS, value)


def scan(data):
    p = subprocess.run([AGENT, "meeting-audio", "--stdin"], input=data, capture_output=True,
                       timeout=scaled(60), env={"PATH": os.environ.get("PATH", ""),
                            # a request that does parse meets no sound server and fails at once
                            "PULSE_SERVER": "unix:/nonexistent/murlex-no-sound-server"})
    return p.returncode, p.stdout, p.stderr


class MeetingRequestInput(unittest.TestCase):
    def assert_one_error_line(self, data, message_part=None):
        code, out, err = scan(data)
        self.assertEqual(code, 1, (data[:80], out, err[-400:]))
        lines = out.split(b"\n")
        self.assertEqual(lines[-1], b"", out)
        self.assertEqual(len(lines), 2, out)
        reply = json.loads(lines[0].decode("utf-8"))  # strict: the line is valid UTF-8
        self.assertEqual(sorted(reply), ["message", "type"])
        self.assertEqual(reply["type"], "error")
        if message_part is not None:
            self.assertIn(message_part, reply["message"])
        return reply["message"]

    def test_bytes_that_are_not_utf8(self):
        cases = [
            (b"\xff", "[json.exception.parse_error."),
            (b'{"apps": {"/usr/bin/x": "\xc3\x28"}, "excluded": []}', "[json.exception.parse_error."),
            (b'{"apps": {}, "excluded": ["\xed\xa0\x80"]}', "[json.exception.parse_error."),
            (b'\xfe\xff{"apps": {}}', "[json.exception.parse_error."),
        ]
        for data, part in cases:
            with self.subTest(data=data):
                message = self.assert_one_error_line(data, part)
                # The raw bytes come back as replacement characters, never as themselves.
                self.assertNotIn("\udcff", message)

    def test_deep_nesting(self):
        # Two million levels overflowed the stack when the request was copied.
        for data in (b"[" * 200000, b'{"apps": ' + b"[" * 2000000 + b"]" * 2000000 + b', "excluded": []}',
                     b'{"apps": {}, "excluded": ' + b'{"a":' * 50000 + b"1" + b"}" * 50000 + b"}"):
            with self.subTest(size=len(data)):
                self.assert_one_error_line(data, "Meeting scan request nested too deeply")
        # Nesting well within the limit is read as usual and fails on what the request lacks.
        self.assert_one_error_line(b'{"apps": ' + b"[" * 500 + b"]" * 500 + b"}", "key 'excluded' not found")

    def test_mutated_requests(self):
        """Bounded fuzz: every mutation of a valid request ends with one JSON line and exit 0 or 1."""
        rng = random.Random(SEED)
        base = json.dumps({"apps": {"/opt/Rooms/rooms": "Rooms", "/usr/bin/talk": "会议"},
                           "excluded": ["Zoom", "Teams"]}).encode()
        specials = [b"\xff", b"\xc0\x80", b"\xed\xa0\x80", b"\x00", b"[", b"{", b"\"", b"\\u", b"\\ud800",
                    b"1e99999", b"-", b"]", b"}", b",", b"\n"]
        for run in range(RUNS):
            data = bytearray(base)
            for _ in range(rng.randint(1, 6)):
                at = rng.randrange(len(data) + 1)
                kind = rng.randrange(4)
                if kind == 0 and data:
                    del data[at:at + rng.randint(1, 8)]
                elif kind == 1:
                    data[at:at] = rng.choice(specials) * rng.randint(1, 3)
                elif kind == 2 and at < len(data):
                    data[at] = rng.randrange(256)
                else:
                    data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
            with self.subTest(run=run, data=bytes(data)):
                code, out, err = scan(bytes(data))
                self.assertIn(code, (0, 1), (out, err[-400:]))
                lines = out.split(b"\n")
                self.assertEqual((len(lines), lines[-1]), (2, b""), out)
                json.loads(lines[0].decode("utf-8"))


if __name__ == "__main__":
    unittest.main()
