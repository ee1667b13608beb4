#!/usr/bin/python3
""""speaker.embed" and "speaker.diarize" through the real engine and speech library with the
synthetic embedding model (mean filter-bank energies, dimension 80) and the synthetic segmentation
model (an energy detector in pyannote's output format)."""
import math
import os
import sys
import unittest

from sherpa_engine_client import EngineTestCase, pcm_b64, silence, speech, temp_dir

ENGINE, MODELS = sys.argv[1], sys.argv[2]
del sys.argv[1:4]
EMBEDDING = os.path.join(MODELS, "synthetic-embedding.onnx")
SEGMENTATION = os.path.join(MODELS, "synthetic-segmentation.onnx")
CORRUPT = os.path.join(MODELS, "corrupt.onnx")


def tone(seconds, step, amplitude=0.3):
    return [int(amplitude * 32767 * math.sin(step * i)) for i in range(int(seconds * 16000))]


class SpeakerMethods(EngineTestCase):
    exe = ENGINE

    @classmethod
    def setUpClass(cls):
        cls.dir, cleanup = temp_dir("murlex-speaker-test-")
        cls.addClassCleanup(cleanup)
        cls.voice = speech("Good morning, let us review the plan for this week.", cls.dir)

    def test_embedding_of_speech(self):
        e = self.engine
        first = e.ok("speaker.embed", path=EMBEDDING, pcm=pcm_b64(self.voice))["embedding"]
        self.assertEqual(len(first), 80)
        self.assertTrue(all(isinstance(v, float) and math.isfinite(v) for v in first))
        # Same clip, same vector; another sound, another vector.
        self.assertEqual(e.ok("speaker.embed", path=EMBEDDING, pcm=pcm_b64(self.voice),
                              threads=1)["embedding"], first)
        other = e.ok("speaker.embed", path=EMBEDDING, pcm=pcm_b64(tone(1, 0.2)))["embedding"]
        self.assertNotEqual(other, first)

    def test_embed_failures(self):
        e = self.engine
        missing = os.path.join(self.dir, "none.onnx")
        cases = [
            ({"pcm": pcm_b64(self.voice)}, "Model file not installed: "),
            ({"path": missing, "pcm": pcm_b64(self.voice)}, "Model file not installed: " + missing),
            ({"path": EMBEDDING}, "Expected a string"),
            ({"path": EMBEDDING, "pcm": pcm_b64(self.voice), "sample_rate": 44100},
             "Expected 16 kHz mono PCM16"),
            ({"path": EMBEDDING, "pcm": pcm_b64(self.voice), "threads": "2"},
             "Expected a finite number"),
            ({"path": EMBEDDING, "pcm": pcm_b64(tone(0.001, 0.2))}, "Speaker audio is too short"),
            ({"path": CORRUPT, "pcm": pcm_b64(self.voice)}, "Could not load speaker embedding"),
        ]
        for payload, message in cases:
            self.assertEqual(e.error("speaker.embed", payload), message, payload)
        # The engine goes on and loads the good model again.
        self.assertEqual(len(e.ok("speaker.embed", path=EMBEDDING,
                                  pcm=pcm_b64(self.voice))["embedding"]), 80)

    def test_diarization_finds_the_sound_and_rounds_to_milliseconds(self):
        e = self.engine
        # Sound in [1.0, 2.5) s and [4.0, 5.0) s of a six-second clip.
        audio = silence(1) + tone(1.5, 0.05) + silence(1.5) + self.voice[:16000] + silence(1)
        result = e.ok("speaker.diarize", segmentation_path=SEGMENTATION, embedding_path=EMBEDDING,
                      pcm=pcm_b64(audio))
        segments = result["segments"]
        self.assertTrue(segments)
        for seg in segments:
            self.assertEqual(sorted(seg), ["end_ms", "speaker", "start_ms"])
            self.assertTrue(all(isinstance(seg[k], int) for k in seg))
            self.assertLess(seg["start_ms"], seg["end_ms"])
            # Each lies around one of the two sounds (the detector's field is about 60 ms wide).
            self.assertTrue(any(seg["start_ms"] < hi + 150 and seg["end_ms"] > lo - 150
                                for lo, hi in [(1000, 2500), (4000, 5000)]), seg)
        starts = [s["start_ms"] for s in segments]
        self.assertEqual(starts, sorted(starts))
        self.assertTrue(any(s["start_ms"] < 2500 for s in segments))
        self.assertTrue(any(s["end_ms"] > 4000 for s in segments))

        # A fixed speaker count puts everything on speaker 0.
        one = e.ok("speaker.diarize", segmentation_path=SEGMENTATION, embedding_path=EMBEDDING,
                   pcm=pcm_b64(audio), num_speakers=1)["segments"]
        self.assertTrue(one)
        self.assertEqual({s["speaker"] for s in one}, {0})

        # Silence has nobody in it.
        self.assertEqual(e.ok("speaker.diarize", segmentation_path=SEGMENTATION,
                              embedding_path=EMBEDDING, pcm=pcm_b64(silence(3))),
                         {"segments": []})

    def test_diarize_failures(self):
        e = self.engine
        pcm = pcm_b64(silence(1))
        models = {"segmentation_path": SEGMENTATION, "embedding_path": EMBEDDING}
        missing = os.path.join(self.dir, "none.onnx")
        cases = [
            ({"embedding_path": EMBEDDING, "pcm": pcm}, "Model file not installed: "),
            ({"segmentation_path": SEGMENTATION, "embedding_path": missing, "pcm": pcm},
             "Model file not installed: " + missing),
            (dict(models), "Expected a string"),
            (dict(models, pcm=pcm, num_speakers=0), "Invalid speaker count"),
            (dict(models, pcm=pcm, num_speakers=101), "Invalid speaker count"),
            (dict(models, pcm=pcm, num_speakers=2.5), "Invalid speaker count"),
            (dict(models, pcm=pcm, threshold=1.1), "Invalid speaker segmentation settings"),
            (dict(models, pcm=pcm, min_duration_off=-1), "Invalid speaker segmentation settings"),
            (dict(models, pcm=pcm, segmentation_path=CORRUPT), "Could not load speaker segmentation"),
            (dict(models, pcm=pcm, embedding_path=CORRUPT), "Could not load speaker segmentation"),
        ]
        for payload, message in cases:
            self.assertEqual(e.error("speaker.diarize", payload), message, payload)
        self.assertEqual(e.ok("speaker.diarize", dict(models, pcm=pcm, threshold=0,
                                                      min_duration_on=600)),
                         {"segments": []})


if __name__ == "__main__":
    unittest.main()
