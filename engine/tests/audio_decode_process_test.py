#!/usr/bin/env python3
""""audio.decode" through the real murlex-engine: parameter checks, the same-file guard, overwrite,
a missing source, and a video file."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from test_time import scaled

ENGINE = sys.argv.pop(1) if len(sys.argv) > 1 else "murlex-engine"


def exchange(*payloads, cwd=None):
    """Every line the engine wrote, events and replies, in its order."""
    lines = "".join(json.dumps({"id": i, "type": "audio.decode", "payload": p}) + "\n"
                    for i, p in enumerate(payloads))
    proc = subprocess.run([os.path.abspath(ENGINE)], input=lines.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=scaled(120), cwd=cwd)
    assert proc.returncode == 0, proc.stderr
    return [json.loads(line) for line in proc.stdout.decode().splitlines()]


def ask(*payloads, cwd=None):
    replies = [line for line in exchange(*payloads, cwd=cwd) if "ok" in line]
    assert [r["id"] for r in replies] == list(range(len(payloads))), replies
    return replies


def wav_format(path):
    with open(path, "rb") as f:
        head = f.read(44)
    channels, rate = struct.unpack("<HI", head[22:28])
    data = struct.unpack("<I", head[40:44])[0]
    return rate, channels, data // (2 * channels)


class AudioDecodeProcess(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="murlex-decode-")
        cls.tone = os.path.join(cls.dir, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", cls.tone,
                        "synth", "0.5", "sine", "440"], check=True)
        cls.video = os.path.join(cls.dir, "clip.mkv")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=32x32:rate=5:duration=1", "-i", cls.tone, "-c:v", "mpeg4",
                        "-c:a", "flac", "-shortest", cls.video], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_format_checks(self):
        dest = self.path("fmt.wav")
        base = {"source": self.tone}
        missing = self.path("missing.wav")
        cases = [
            ({"sample_rate": 8000}, None),
            ({"sample_rate": 192000, "channels": 2}, None),
            ({"sample_rate": 16000.0, "channels": 2.0}, None),
            ({"sample_rate": 7999}, "Invalid decode format"),
            ({"sample_rate": 192001}, "Invalid decode format"),
            ({"sample_rate": 16000.5}, "Invalid decode format"),
            ({"channels": 1.5}, "Invalid decode format"),
            ({"channels": 0}, "Invalid decode format"),
            ({"channels": 3}, "Invalid decode format"),
            ({"sample_rate": "16000"}, "Expected a finite number"),
            ({"channels": None}, "Expected a finite number"),
            ({"destination": 5}, "Expected a string"),
            ({"source": None}, "Expected a string"),
            # The order of the checks: source, destination, both numbers, then their ranges.
            ({"source": missing, "destination": 5}, "Model file not installed: " + missing),
            ({"destination": 5, "sample_rate": "16000"}, "Expected a string"),
            ({"sample_rate": 7999, "channels": "1"}, "Expected a finite number"),
        ]
        replies = ask(*[{**base, "destination": "%s.%d" % (dest, i), **extra}
                        for i, (extra, _) in enumerate(cases)])
        for i, ((extra, error), reply) in enumerate(zip(cases, replies)):
            with self.subTest(extra=extra):
                if error is None:
                    self.assertEqual(reply["result"], {"path": "%s.%d" % (dest, i)})
                    dest_i = "%s.%d" % (dest, i)
                    rate = extra.get("sample_rate", 16000)
                    self.assertEqual(wav_format(dest_i)[:2], (rate, extra.get("channels", 1)))
                else:
                    self.assertEqual(reply, {"error": error, "id": reply["id"], "ok": False})

    def test_source_is_never_overwritten(self):
        link = self.path("link.wav")
        os.symlink(self.tone, link)
        before = open(self.tone, "rb").read()
        spelled = [self.tone, self.dir + "/./tone.wav", self.dir + "/../" +
                   os.path.basename(self.dir) + "/tone.wav", link]
        replies = ask(*[{"source": self.tone, "destination": d} for d in spelled],
                      {"source": link, "destination": self.tone})
        for reply in replies:
            self.assertEqual(reply["error"], "Audio source must be preserved")
        self.assertEqual(open(self.tone, "rb").read(), before)

    def test_overwrites_another_existing_file_and_returns_path_as_sent(self):
        dest = self.path("existing.wav")
        with open(dest, "wb") as f:
            f.write(b"old content that is longer than nothing" * 1000)
        sent = self.dir + "/./existing.wav"
        [reply] = ask({"source": self.tone, "destination": sent})
        self.assertEqual(reply, {"id": 0, "ok": True, "result": {"path": sent}})
        rate, channels, frames = wav_format(dest)
        self.assertEqual((rate, channels), (16000, 1))
        self.assertAlmostEqual(frames, 8000, delta=4)
        self.assertEqual(os.path.getsize(dest), 44 + frames * 2)

    def test_missing_source_leaves_destination_untouched(self):
        dest = self.path("keep.wav")
        with open(dest, "wb") as f:
            f.write(b"keep me")
        missing = self.path("missing.mp3")
        replies = ask({"source": missing, "destination": dest}, {"destination": dest})
        self.assertEqual(replies[0]["error"], "Model file not installed: " + missing)
        self.assertEqual(replies[1]["error"], "Model file not installed: ")
        self.assertEqual(open(dest, "rb").read(), b"keep me")

    def test_failed_conversion_keeps_the_existing_destination(self):
        # A valid WAV file whose data chunk is empty: the conversion fails after it began writing.
        empty = self.path("no-samples.wav")
        with open(empty, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", 36) + b"WAVEfmt " +
                    struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16) + b"data" + struct.pack("<I", 0))
        dest = self.path("recording.wav")
        with open(dest, "wb") as f:
            f.write(b"an earlier recording")
        before = sorted(os.listdir(self.dir))
        [reply] = ask({"source": empty, "destination": dest})
        self.assertEqual(reply["error"], "Audio file contains no samples")
        with open(dest, "rb") as f:
            self.assertEqual(f.read(), b"an earlier recording")
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_video_converts_its_first_audio_stream(self):
        dest = self.path("from-video.wav")
        [reply] = ask({"source": self.video, "destination": dest, "sample_rate": 22050, "channels": 2})
        self.assertTrue(reply["ok"], reply)
        rate, channels, frames = wav_format(dest)
        self.assertEqual((rate, channels), (22050, 2))
        self.assertAlmostEqual(frames, 11025, delta=600)

    def test_source_name_is_a_file_never_a_protocol(self):
        # A file literally named like a decoder protocol URL is read as that one file.
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", self.tone, self.path("tone.mp3")],
                       check=True)
        name = "concat:tone.mp3|tone.mp3"
        shutil.copy(self.path("tone.mp3"), self.path(name))
        [reply] = ask({"source": name, "destination": "as-file.wav"}, cwd=self.dir)
        self.assertTrue(reply["ok"], reply)
        self.assertAlmostEqual(wav_format(self.path("as-file.wav"))[2], 8000, delta=800)

    def test_long_file_reports_rising_progress_before_its_reply(self):
        # Twenty minutes of noise as a small MP3: the share read rises in many steps to 1, each
        # event names its request, and the reply comes after the last one.
        long = self.path("long.mp3")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", self.path("long.wav"),
                        "synth", "1200", "pinknoise", "gain", "-20"], check=True)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", self.path("long.wav"), "-c:a", "libmp3lame",
                        "-b:a", "16k", long], check=True)
        lines = exchange({"source": self.tone, "destination": self.path("short.wav")},
                         {"source": long, "destination": self.path("long-out.wav")},
                         {"source": self.path("missing.mp3"), "destination": self.path("none.wav")})
        kinds = [(line["id"], "reply" if "ok" in line else line["type"]) for line in lines]
        self.assertEqual([kind for kind in kinds if kind[1] == "reply"], [(0, "reply"), (1, "reply"), (2, "reply")])
        self.assertTrue(all(line["ok"] for line in lines if "ok" in line and line["id"] < 2), lines[-3:])
        for request in (0, 1):
            with self.subTest(request=request):
                at = kinds.index((request, "reply"))
                events = [line for line in lines[:at] if line.get("id") == request and "ok" not in line]
                self.assertTrue(events)
                self.assertEqual({line["type"] for line in events}, {"audio.progress"})
                shares = [line["payload"]["share"] for line in events]
                self.assertEqual(shares, sorted(set(shares)), "rising, never repeated")
                self.assertGreaterEqual(shares[0], 0)
                self.assertEqual(shares[-1], 1)
        long_shares = [line["payload"]["share"] for line in lines if line.get("id") == 1 and "ok" not in line]
        self.assertGreater(len(long_shares), 200, "a long file moves in fine steps")
        self.assertLess(max(b - a for a, b in zip(long_shares, long_shares[1:])), 0.02)
        self.assertFalse([line for line in lines if line.get("id") == 2 and "ok" not in line],
                         "a source that cannot be read reports nothing")

    def test_unreadable_file(self):
        text = self.path("readme.txt")
        with open(text, "w") as f:
            f.write("hello\n")
        [reply] = ask({"source": text, "destination": self.path("never.wav")})
        self.assertEqual(reply["error"], "The native decoder cannot read this audio file")
        self.assertFalse(os.path.exists(self.path("never.wav")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
