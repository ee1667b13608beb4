#!/usr/bin/python3
"""Model files the speech library cannot take, and paths that are not files, through the real engine.

The library ends the process (exit 255) on a well-formed ONNX model of the wrong kind and crashes
on some; a FIFO blocks whoever opens it. Every such request must get its failure reply while the
engine stays up: the requests queued behind it are all answered and the engine ends with 0."""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
from test_time import scaled

ENGINE, MODELS, SILERO_DIR = sys.argv[1], sys.argv[2], sys.argv[3]
del sys.argv[1:4]
SILERO = os.path.join(SILERO_DIR, "silero_vad_v5.onnx")
T = os.path.join(MODELS, "synthetic-transducer")
EMBEDDING = os.path.join(MODELS, "synthetic-embedding.onnx")
SEGMENTATION = os.path.join(MODELS, "synthetic-segmentation.onnx")
PCM = base64.b64encode(struct.pack("<16000h", *([0] * 16000))).decode()


def run(requests, timeout=90):
    """All requests written at once, as a busy caller queues them; returns (replies, exit code)."""
    lines = "".join(json.dumps({"id": i, "type": t, "payload": p}) + "\n"
                    for i, (t, p) in enumerate(requests))
    proc = subprocess.run([ENGINE], input=lines.encode(), capture_output=True, timeout=scaled(timeout))
    # A conversion's progress events are not replies.
    replies = [reply for reply in map(json.loads, proc.stdout.decode().splitlines()) if "ok" in reply]
    return replies, proc.returncode, proc.stderr.decode("utf-8", "replace")


def transducer(encoder="encoder.onnx", decoder="decoder.onnx", joiner="joiner.onnx", tokens="tokens.txt"):
    return {"path": T, "kind": "nemo-transducer", "files": [encoder, decoder, joiner, tokens]}


class ModelLoadGuard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="murlex-load-guard-")
        cls.fifo = os.path.join(cls.dir, "model.fifo")
        os.mkfifo(cls.fifo)
        cls.wav = os.path.join(cls.dir, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", cls.wav, "synth", "0.2",
                        "sine", "440"], check=True)

    @classmethod
    def tearDownClass(cls):
        for name in os.listdir(cls.dir):
            os.unlink(os.path.join(cls.dir, name))
        os.rmdir(cls.dir)

    def check(self, cases):
        """cases: (method, payload, expected error text or None for success), run in one engine."""
        replies, code, stderr = run([(m, p) for m, p, _ in cases])
        self.assertEqual(code, 0, stderr[-2000:])
        self.assertEqual([r["id"] for r in replies], list(range(len(cases))), stderr[-2000:])
        for i, ((method, payload, expected), reply) in enumerate(zip(cases, replies)):
            with self.subTest(request=i, method=method):
                if expected is None:
                    self.assertTrue(reply["ok"], reply)
                else:
                    self.assertEqual((reply["ok"], reply.get("error")), (False, expected))

    def test_wrong_kind_of_model(self):
        good_vad = ("vad.load", {"path": SILERO}, None)
        self.check([
            # Another role's model where the detector, the extractor or the segmenter is expected.
            ("vad.load", {"path": EMBEDDING}, "Could not load VAD"),
            ("vad.feed", {"pcm": PCM}, "Load VAD first"),
            good_vad,
            ("speaker.embed", {"path": SILERO, "pcm": PCM}, "Could not load speaker embedding"),
            ("speaker.embed", {"path": SEGMENTATION, "pcm": PCM}, "Could not load speaker embedding"),
            ("speaker.diarize", {"segmentation_path": EMBEDDING, "embedding_path": EMBEDDING, "pcm": PCM},
             "Could not load speaker segmentation"),
            # A transducer's files under another family, another role's model, a tokens file that is not one.
            ("asr.load", {"path": T, "kind": "whisper", "files": ["encoder.onnx", "decoder.onnx", "tokens.txt"]},
             "Could not load recognition model"),
            ("asr.load", transducer(encoder=EMBEDDING), "Could not load recognition model"),
            ("asr.load", transducer(joiner="decoder.onnx"), "Could not load recognition model"),
            ("asr.load", transducer(tokens="encoder.onnx"), "Could not load recognition model"),
            ("asr.decode", {"pcm": PCM}, "Load an ASR model first"),
            # Everything after the failures still works in the same engine.
            ("asr.load", transducer(), None),
            ("asr.decode", {"pcm": PCM}, None),
            ("speaker.embed", {"path": EMBEDDING, "pcm": PCM}, None),
            ("vad.feed", {"pcm": PCM}, None),
        ])

    def test_paths_that_are_not_files(self):
        fifo = self.fifo
        missing = "Model file not installed: " + fifo
        out = os.path.join(self.dir, "out.wav")
        self.check([
            ("vad.load", {"path": fifo}, missing),
            ("speaker.embed", {"path": fifo, "pcm": PCM}, missing),
            ("speaker.diarize", {"segmentation_path": SEGMENTATION, "embedding_path": fifo, "pcm": PCM}, missing),
            ("asr.load", transducer(tokens=fifo), missing),
            ("asr.load", {"path": fifo, "kind": "nemo-transducer"}, missing),
            ("llama.load", {"path": fifo}, missing),
            ("vad.load", {"path": "/dev/zero"}, "Model file not installed: /dev/zero"),
            ("audio.decode", {"source": fifo, "destination": out}, missing),
            ("audio.decode", {"source": self.wav, "destination": fifo}, "Cannot create decoded audio"),
            ("audio.decode", {"source": self.wav, "destination": "/dev/null"}, "Cannot create decoded audio"),
            ("audio.decode", {"source": self.wav, "destination": out}, None),
        ])
        with open(out, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")


if __name__ == "__main__":
    unittest.main()
