#!/usr/bin/python3
""""vad.load", "vad.feed", "vad.flush" and "vad.reset" through the real engine with the real Silero
models, on speech spoken by espeak-ng between stretches of known silence."""
import os
import sys
import unittest

from sherpa_engine_client import EngineTestCase, pcm_b64, pcm_samples, silence, speech, temp_dir

ENGINE, MODELS, SILERO_DIR = sys.argv[1], sys.argv[2], sys.argv[3]
del sys.argv[1:4]
SILERO_V5 = os.path.join(SILERO_DIR, "silero_vad_v5.onnx")
SILERO_LEGACY = os.path.join(SILERO_DIR, "silero_vad_legacy.onnx")
CHUNK = 1600  # 100 ms requests, as a live recording sends them


def feed_in_chunks(engine, samples, with_state=False):
    """Feeds everything; returns (segments, states)."""
    segments, states = [], []
    for at in range(0, len(samples), CHUNK):
        result = engine.ok("vad.feed", pcm=pcm_b64(samples[at:at + CHUNK]), with_state=with_state)
        if with_state:
            states.append((at + len(samples[at:at + CHUNK]), result))
            segments += result["segments"]
        else:
            segments += result
    return segments, states


class VadMethods(EngineTestCase):
    exe = ENGINE

    @classmethod
    def setUpClass(cls):
        cls.dir, cleanup = temp_dir("murlex-vad-test-")
        cls.addClassCleanup(cleanup)
        first = speech("The meeting starts now, please take your seats.", cls.dir)
        second = speech("Thank you all for coming today.", cls.dir)
        # Where the speech is, in samples: [2 s, 2 s + first) and [first end + 3 s, ... + second).
        cls.audio = silence(2) + first + silence(3) + second + silence(0.3)
        a = 32000
        b = a + len(first) + 48000
        cls.speech_ranges = [(a, a + len(first)), (b, b + len(second))]

    def check_segments(self, segments):
        """Every segment lies around speech and carries exactly the audio of its time range."""
        self.assertTrue(segments)
        for seg in segments:
            start, end = int(seg["start_ms"] * 16), int(seg["end_ms"] * 16)
            self.assertEqual(start, seg["start_ms"] * 16)
            self.assertLess(start, end)
            near = [r for r in self.speech_ranges if start < r[1] + 8000 and end > r[0] - 8000]
            self.assertTrue(near, (seg["start_ms"], seg["end_ms"], self.speech_ranges))
            self.assertEqual(pcm_samples(seg["pcm"]), self.audio[start:end])
        # Both utterances are found, in order.
        for lo, hi in self.speech_ranges:
            self.assertTrue(any(s["start_ms"] * 16 < hi and s["end_ms"] * 16 > lo for s in segments),
                            (lo, hi, [(s["start_ms"], s["end_ms"]) for s in segments]))
        starts = [s["start_ms"] for s in segments]
        self.assertEqual(starts, sorted(starts))

    def test_methods_need_a_loaded_detector(self):
        e = self.engine
        self.assertEqual(e.error("vad.feed", pcm="AAA="), "Load VAD first")
        self.assertEqual(e.error("vad.flush"), "Load VAD first")
        self.assertEqual(e.error("vad.reset"), "Load VAD first")

    def test_speech_is_cut_into_segments_where_it_is(self):
        e = self.engine
        self.assertEqual(e.ok("vad.load", path=SILERO_V5), {})
        segments, states = feed_in_chunks(e, self.audio, with_state=True)
        tail = e.ok("vad.flush", with_state=True)
        self.assertEqual(tail["current_segment_start"], -1)
        self.assertFalse(tail["speech_detected"])
        self.check_segments(segments + tail["segments"])

        # While speech goes on, its start is known and lies in this stream before what was received.
        speaking = [(received, s) for received, s in states if s["speech_detected"]]
        self.assertTrue(speaking)
        for received, state in speaking:
            self.assertTrue(0 <= state["current_segment_start"] < received, (received, state))
        quiet = [s for _, s in states if not s["speech_detected"]]
        self.assertTrue(all(s["current_segment_start"] == -1 for s in quiet))
        self.assertFalse(states[0][1]["speech_detected"])  # the stream begins with silence

    def test_flush_then_reset_begins_a_new_stream(self):
        e = self.engine
        e.ok("vad.load", path=SILERO_V5, window_overlap=0, min_speech_duration=0)
        first, _ = feed_in_chunks(e, self.audio)
        first += e.ok("vad.flush")
        self.assertEqual(e.error("vad.feed", pcm=pcm_b64(silence(0.1))),
                         "Reset VAD after flushing its tail")
        self.assertEqual(e.ok("vad.flush"), [])
        self.assertEqual(e.ok("vad.reset"), {})
        # The same audio again gives the same segments on the new timeline.
        again, _ = feed_in_chunks(e, self.audio)
        again += e.ok("vad.flush")
        self.assertEqual(again, first)
        self.check_segments(first)

    def test_silence_gives_no_segments(self):
        e = self.engine
        e.ok("vad.load", path=SILERO_V5)
        segments, states = feed_in_chunks(e, silence(4), with_state=True)
        self.assertEqual(segments, [])
        self.assertEqual(e.ok("vad.flush"), [])
        self.assertTrue(all(not s["speech_detected"] for _, s in states))

    def test_a_feed_shorter_than_a_window_answers_nothing_yet(self):
        e = self.engine
        e.ok("vad.load", path=SILERO_V5)
        self.assertEqual(e.ok("vad.feed", pcm=pcm_b64(silence(0.01))), [])
        self.assertEqual(e.ok("vad.feed", pcm=pcm_b64(silence(0.01)), with_state=True),
                         {"current_segment_start": -1, "segments": [], "speech_detected": False})

    def test_the_legacy_model_works_too(self):
        e = self.engine
        self.assertEqual(e.ok("vad.load", path=SILERO_LEGACY, threshold=0.4), {})
        segments, _ = feed_in_chunks(e, self.audio)
        self.check_segments(segments + e.ok("vad.flush"))

    def test_settings_and_failed_loads(self):
        e = self.engine
        cases = [
            ({"path": SILERO_V5, "threshold": 1}, "Invalid VAD settings"),
            ({"path": SILERO_V5, "threshold": 0}, "Invalid VAD settings"),
            ({"path": SILERO_V5, "max_speech_duration": 600.1}, "Invalid VAD settings"),
            ({"path": SILERO_V5, "min_silence_duration": 0}, "Invalid VAD settings"),
            ({"path": SILERO_V5, "threshold": None}, "Expected a finite number"),
            ({"path": os.path.join(self.dir, "none.onnx")},
             "Model file not installed: " + os.path.join(self.dir, "none.onnx")),
            ({}, "Model file not installed: "),
        ]
        for payload, message in cases:
            self.assertEqual(e.error("vad.load", payload), message, payload)
        self.assertEqual(e.error("vad.feed", pcm="AAA="), "Load VAD first")

        e.ok("vad.load", path=SILERO_V5, min_speech_duration=0, max_speech_duration=600)
        e.ok("vad.feed", pcm=pcm_b64(silence(0.5)))
        # A bad overlap is found after the new detector is loaded: it stays usable.
        self.assertEqual(e.error("vad.load", path=SILERO_V5, window_overlap=32),
                         "Invalid Silero window overlap")
        self.assertEqual(e.ok("vad.feed", pcm=pcm_b64(silence(0.5))), [])
        # A corrupt model makes the library throw: no detector afterwards, the engine goes on.
        self.assertEqual(e.error("vad.load", path=os.path.join(MODELS, "corrupt.onnx")),
                         "Could not load VAD")
        self.assertEqual(e.error("vad.feed", pcm="AAA="), "Load VAD first")
        self.assertEqual(e.ok("vad.load", path=SILERO_V5), {})

    def test_segments_decode_as_recognition_input(self):
        e = self.engine
        e.ok("vad.load", path=SILERO_V5)
        segments, _ = feed_in_chunks(e, self.audio)
        segments += e.ok("vad.flush")
        transducer = os.path.join(MODELS, "synthetic-transducer")
        e.ok("asr.load", path=transducer, kind="nemo-transducer",
             files=["encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"])
        for seg in segments:
            result = e.ok("asr.decode", pcm=seg["pcm"])
            self.assertIn("text", result)
            for word in result["words"]:
                self.assertLessEqual(word["end_ms"], seg["end_ms"] - seg["start_ms"] + 1)


if __name__ == "__main__":
    unittest.main()
