"""Helpers of the speech process tests: a running murlex-engine spoken to one request at a time, PCM
as the protocol carries it, and speech made with espeak-ng and sox."""
import base64
import json
import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest
from test_time import scaled


class Engine:
    """One engine process; call() writes a request line and reads its reply line."""

    def __init__(self, exe, env_extra=None):
        env = dict(os.environ)
        env.pop("MURLEX_ENGINE_DEBUG", None)
        env.update(env_extra or {})
        # Library diagnostics go to a file, so a full pipe can never stall the engine.
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=env)
        self.next_id = 0
        self.events = []

    def call(self, method, payload=None, **kwargs):
        self.next_id += 1
        request = {"id": self.next_id, "type": method, "payload": payload or {}}
        request["payload"].update(kwargs)
        self.proc.stdin.write(json.dumps(request).encode() + b"\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError("engine ended (code %s) during %s; stderr:\n%s"
                                     % (self.proc.wait(), method, self.diagnostics()))
            reply = json.loads(line)
            assert reply["id"] == self.next_id, reply
            # Progress events of this request come before its reply; they are kept, not answered.
            if "ok" not in reply and "type" in reply:
                self.events.append(reply)
                continue
            return reply

    def ok(self, method, payload=None, **kwargs):
        reply = self.call(method, payload, **kwargs)
        assert reply.get("ok") is True, (method, reply)
        return reply["result"]

    def error(self, method, payload=None, **kwargs):
        reply = self.call(method, payload, **kwargs)
        assert reply.get("ok") is False, (method, reply)
        return reply["error"]

    def diagnostics(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def close(self):
        """Ends the input; returns the exit code."""
        self.proc.stdin.close()
        rest = self.proc.stdout.read()
        code = self.proc.wait(timeout=scaled(60))
        self.proc.stdout.close()
        assert rest == b"", rest
        self.stderr.close()
        return code


class EngineTestCase(unittest.TestCase):
    """Every test talks to an engine of its own (the class's `exe`), which must end with exit code 0
    once its input is closed."""
    exe = None

    def setUp(self):
        self.engine = Engine(self.exe)

    def tearDown(self):
        self.assertEqual(self.engine.close(), 0)


def pcm_b64(samples):
    """int16 samples -> the protocol's base64 PCM."""
    return base64.b64encode(struct.pack("<%dh" % len(samples), *samples)).decode()


def pcm_samples(text):
    raw = base64.b64decode(text)
    return list(struct.unpack("<%dh" % (len(raw) // 2), raw))


def silence(seconds):
    return [0] * int(seconds * 16000)


def noise(seconds, amplitude, seed=1):
    rng = random.Random(seed)
    return [int(amplitude * 32767 * (2 * rng.random() - 1)) for _ in range(int(seconds * 16000))]


def speech(text, workdir, voice="en", speed=150):
    """16 kHz mono int16 samples of `text` spoken by espeak-ng, trimmed of its own silence."""
    wav = os.path.join(workdir, "speech.wav")
    raw = os.path.join(workdir, "speech.raw")
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", wav, text], check=True)
    subprocess.run(["sox", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                    "-t", "raw", raw, "silence", "1", "0.01", "0.5%", "reverse", "silence", "1",
                    "0.01", "0.5%", "reverse"], check=True)
    with open(raw, "rb") as f:
        data = f.read()
    return list(struct.unpack("<%dh" % (len(data) // 2), data))


def temp_dir(prefix):
    path = tempfile.mkdtemp(prefix=prefix)
    return path, lambda: shutil.rmtree(path, ignore_errors=True)
