#!/usr/bin/python3
""""asr.load" and "asr.decode" through the real engine and speech library.

Every recognition family of the catalogue runs end to end on a synthetic model (see
fixtures/make_synthetic_models.py): the nemo transducer says "hello" at the first moderately loud
frame and "world" at the first loud one; the FunASR-nano, Qwen3-ASR and Whisper models, laid out as
the model library installs them, say two words in the language the load asked for. A corrupt model
file shows that the library's failure comes back as a reply."""
import os
import shutil
import sys
import unittest

from sherpa_engine_client import Engine, EngineTestCase, noise, pcm_b64, silence, temp_dir

ENGINE, MODELS = sys.argv[1], sys.argv[2]
del sys.argv[1:4]
TRANSDUCER = os.path.join(MODELS, "synthetic-transducer")
CORRUPT = os.path.join(MODELS, "corrupt.onnx")
NEMO_FILES = ["encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"]
FUNASR = os.path.join(MODELS, "funasr-nano-int8")
QWEN3 = os.path.join(MODELS, "qwen3-asr-0.6b-int8")
WHISPER = os.path.join(MODELS, "whisper-tiny-int8")
# The files of whisper-tiny-int8 as the model library passes them: full paths, in catalogue order.
WHISPER_FILES = [os.path.join(WHISPER, name) for name in
                 ["tiny-encoder.int8.onnx", "tiny-decoder.int8.onnx", "tiny-tokens.txt"]]


def nemo_load(**extra):
    payload = {"path": TRANSDUCER, "kind": "nemo-transducer", "files": list(NEMO_FILES)}
    payload.update(extra)
    return payload


# 0.25 s silence, 0.35 s quiet noise ("hello"), 0.4 s loud noise ("world"): one second.
CLIP = silence(0.25) + noise(0.35, 0.02) + noise(0.4, 0.5, seed=2)


class AsrMethods(EngineTestCase):
    exe = ENGINE

    def setUp(self):
        super().setUp()
        self.dir, cleanup = temp_dir("murlex-asr-test-")
        self.addCleanup(cleanup)

    def test_decode_before_any_load_is_refused_before_the_audio_is_read(self):
        self.assertEqual(self.engine.error("asr.decode", pcm="not base64"), "Load an ASR model first")

    def test_transducer_load_and_decode_with_word_times(self):
        e = self.engine
        self.assertEqual(e.ok("asr.load", nemo_load(threads=2, hotwords=["x"], language="en")),
                         {"max_speech_seconds": 20})
        result = e.ok("asr.decode", pcm=pcm_b64(CLIP))
        self.assertEqual(result["text"], "hello world")
        hello, world = result["words"]
        self.assertEqual([hello["text"], world["text"]], [" hello", " world"])
        # Token times come at the noise onsets (10 ms frames, the analysis window reaches ahead).
        self.assertTrue(200 <= hello["start_ms"] <= 260, hello)
        self.assertTrue(550 <= world["start_ms"] <= 610, world)
        # Without token durations a word ends where the next one starts, the last at the clip end.
        self.assertEqual(hello["end_ms"], world["start_ms"])
        self.assertEqual(world["end_ms"], 1000)

        # Each decode is independent: silence says nothing, and the clip decodes the same again.
        self.assertEqual(e.ok("asr.decode", pcm=pcm_b64(silence(0.5))), {"text": "", "words": []})
        self.assertEqual(e.ok("asr.decode", pcm=pcm_b64(CLIP)), result)

    def test_decode_checks_its_audio(self):
        e = self.engine
        e.ok("asr.load", nemo_load())
        cases = [
            ({"sample_rate": 8000, "pcm": pcm_b64(CLIP)}, "Expected 16 kHz mono PCM16"),
            ({}, "Expected a string"),
            ({"pcm": ""}, "Invalid or oversized PCM"),
            ({"pcm": "AAA"}, "Invalid or oversized PCM"),
            ({"pcm": "AA=="}, "Invalid or oversized PCM"),
        ]
        for payload, message in cases:
            self.assertEqual(e.error("asr.decode", payload), message, payload)
        # One sample is a clip too (D = 1).
        self.assertEqual(e.ok("asr.decode", pcm="AAA=")["words"], [])

    def test_parameters_are_checked_in_order_before_the_family(self):
        e = self.engine
        missing = os.path.join(self.dir, "none")
        cases = [
            ({"kind": "nemo-transducer"}, "Model file not installed: "),
            ({"path": missing, "kind": "Whisper"}, "Model file not installed: " + missing),
            ({"path": 5}, "Expected a string"),
            ({"path": self.dir, "kind": None}, "Expected a string"),
            ({"path": self.dir, "kind": "Whisper", "language": 1}, "Expected a string"),
            ({"path": self.dir, "kind": "Whisper", "hotwords": "a,b"}, "Invalid hotwords"),
            ({"path": self.dir, "kind": "Whisper", "hotwords": ["a", 2]}, "Invalid hotword"),
            ({"path": self.dir, "kind": "Whisper", "threads": "4"}, "Expected a finite number"),
            ({"path": self.dir, "kind": "Whisper"}, "Unsupported ASR family"),
            ({"path": self.dir, "kind": ""}, "Unsupported ASR family"),
            ({"path": self.dir, "kind": "whisper", "files": ["a", "b"]}, "Model files are required"),
            ({"path": self.dir, "kind": "whisper", "files": ["a", "b", "c", 4]},
             "Invalid model file"),
            ({"path": self.dir, "kind": "whisper", "files": {"0": "a"}}, "Model files are required"),
            ({"path": self.dir, "kind": "nemo-transducer", "files": ["a", "b", "c"]},
             "Model files are required"),
            ({"path": self.dir, "kind": "nemo-transducer", "files": ["a", "b", "c", "d"]},
             "Model file not installed: " + os.path.join(self.dir, "a")),
            ({"path": self.dir, "kind": "qwen3"},
             "Model file not installed: " + os.path.join(self.dir, "conv_frontend.onnx")),
            ({"path": self.dir, "kind": "funasr-nano"},
             "Model file not installed: " + os.path.join(self.dir, "encoder_adaptor.int8.onnx")),
        ]
        for payload, message in cases:
            self.assertEqual(e.error("asr.load", payload), message, payload)

    def test_failed_loads_keep_or_drop_the_recognizer_as_their_step_says(self):
        e = self.engine
        e.ok("asr.load", nemo_load())
        # A missing file stops the load before the old recognizer is touched.
        self.assertTrue(e.error("asr.load", nemo_load(files=["encoder.onnx", "decoder.onnx",
                                                            "joiner.onnx", "gone.txt"]))
                        .startswith("Model file not installed: "))
        self.assertEqual(e.ok("asr.decode", pcm=pcm_b64(CLIP))["text"], "hello world")

        # A corrupt model reaches the library, which throws: the old recognizer is already gone.
        broken = os.path.join(self.dir, "broken")
        shutil.copytree(TRANSDUCER, broken)
        shutil.copy(CORRUPT, os.path.join(broken, "joiner.onnx"))
        self.assertEqual(e.error("asr.load", nemo_load(path=broken)),
                         "Could not load recognition model")
        self.assertEqual(e.error("asr.decode", pcm=pcm_b64(CLIP)), "Load an ASR model first")

        self.assertEqual(e.ok("asr.load", nemo_load()), {"max_speech_seconds": 20})
        self.assertEqual(e.ok("asr.decode", pcm=pcm_b64(CLIP))["text"], "hello world")

    def test_a_library_failure_while_decoding_is_a_failure_reply(self):
        e = self.engine
        files = ["encoder-fails-at-run.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"]
        self.assertEqual(e.ok("asr.load", nemo_load(files=files)), {"max_speech_seconds": 20})
        for _ in range(2):  # the stream of the failed decode is gone; the recognizer stays
            error = e.error("asr.decode", pcm=pcm_b64(CLIP))
            self.assertIn("Reshape", error)
        self.assertEqual(e.ok("asr.load", nemo_load()), {"max_speech_seconds": 20})
        self.assertEqual(e.ok("asr.decode", pcm=pcm_b64(CLIP))["text"], "hello world")

    def test_every_catalogue_family_decodes_in_the_language_it_was_loaded_with(self):
        e = self.engine
        hotwords = ["会议", "预算"]
        cases = [
            # (load, max seconds, expected text)
            ({"path": FUNASR, "kind": "funasr-nano", "language": "zh", "hotwords": hotwords},
             22, "你好世界"),
            ({"path": FUNASR, "kind": "funasr-nano", "language": "en"}, 22, "hello world"),
            ({"path": FUNASR, "kind": "funasr-nano", "language": "ja"}, 22, "こんにちは世界"),
            ({"path": FUNASR, "kind": "funasr-nano", "language": "auto"}, 22, "你好世界"),
            ({"path": QWEN3, "kind": "qwen3", "language": "zh", "hotwords": hotwords}, 50,
             "你好世界"),
            ({"path": QWEN3, "kind": "qwen3", "language": "en"}, 50, "hello world"),
            ({"path": QWEN3, "kind": "qwen3", "language": "ja"}, 50, "こんにちは世界"),
            # Without a language the model names one itself ("language Chinese<asr_text>"), and
            # the library keeps that prefix out of the text.
            ({"path": QWEN3, "kind": "qwen3", "language": "auto"}, 50, "你好世界"),
            ({"path": WHISPER, "kind": "whisper", "language": "zh", "files": WHISPER_FILES,
              "hotwords": hotwords}, 30, "你好世界"),
            ({"path": WHISPER, "kind": "whisper", "language": "en", "files": WHISPER_FILES}, 30,
             "hello world"),
            ({"path": WHISPER, "kind": "whisper", "language": "ja", "files": WHISPER_FILES}, 30,
             "こんにちは世界"),
            # Detection: the synthetic Whisper always finds German, which it says as "hello world".
            ({"path": WHISPER, "kind": "whisper", "language": "auto", "files": WHISPER_FILES},
             30, "hello world"),
            # Whisper has no Cantonese token; the library would end the engine on "yue".
            ({"path": WHISPER, "kind": "whisper", "language": "yue", "files": WHISPER_FILES},
             30, "hello world"),
        ]
        for load, seconds, text in cases:
            with self.subTest(load=load):
                self.assertEqual(e.ok("asr.load", load), {"max_speech_seconds": seconds})
                result = e.ok("asr.decode", pcm=pcm_b64(CLIP))
                self.assertEqual(result["text"], text)
                for word in result["words"]:
                    self.assertTrue(0 <= word["start_ms"] < word["end_ms"] <= 1000, word)
                self.assertEqual(e.ok("asr.decode", pcm=pcm_b64(silence(0.5)))["text"], "")
        # FunASR-nano reports token times: its two words spread over the clip.
        e.ok("asr.load", path=FUNASR, kind="funasr-nano", language="zh")
        words = e.ok("asr.decode", pcm=pcm_b64(CLIP))["words"]
        self.assertEqual([w["text"] for w in words], ["你好", "世界"])
        self.assertEqual(words[0]["start_ms"], 0)
        self.assertEqual(words[0]["end_ms"], words[1]["start_ms"])

    def test_corrupt_model_files_of_each_family_fail_as_a_reply(self):
        e = self.engine
        layouts = [(FUNASR, "llm.int8.onnx", {"kind": "funasr-nano", "language": "auto"}),
                   (QWEN3, "decoder.int8.onnx", {"kind": "qwen3", "language": "zh"}),
                   (WHISPER, "tiny-encoder.int8.onnx", {"kind": "whisper", "language": "auto",
                    "files": [os.path.basename(f) for f in WHISPER_FILES]})]
        for source, broken, extra in layouts:
            model = os.path.join(self.dir, os.path.basename(source))
            shutil.copytree(source, model)
            shutil.copy(CORRUPT, os.path.join(model, broken))
            payload = {"path": model}
            payload.update(extra)
            self.assertEqual(e.error("asr.load", payload), "Could not load recognition model", extra)
            self.assertEqual(e.error("asr.decode", pcm="AAA="), "Load an ASR model first")
        self.assertEqual(e.ok("asr.load", nemo_load()), {"max_speech_seconds": 20})

    def test_funasr_nano_needs_its_cpu_configuration_beside_the_engine(self):
        # A copy of the engine in a folder of its own has no "funasr-cpu.conf" beside it.
        alone = os.path.join(self.dir, "bin")
        os.makedirs(alone)
        shutil.copy(ENGINE, alone)
        other = Engine(os.path.join(alone, os.path.basename(ENGINE)))
        try:
            self.assertEqual(other.error("asr.load", path=self.dir, kind="funasr-nano"),
                             "Model file not installed: " + os.path.join(alone, "funasr-cpu.conf"))
            # The configuration is looked up before "threads" is read...
            self.assertEqual(other.error("asr.load", path=self.dir, kind="funasr-nano",
                                         threads="x"),
                             "Model file not installed: " + os.path.join(alone, "funasr-cpu.conf"))
            # ...and only for funasr-nano.
            self.assertEqual(other.error("asr.load", path=self.dir, kind="qwen3"),
                             "Model file not installed: "
                             + os.path.join(self.dir, "conv_frontend.onnx"))
        finally:
            self.assertEqual(other.close(), 0)
        # The build tree's engine has it.
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(ENGINE), "funasr-cpu.conf")))


if __name__ == "__main__":
    unittest.main()
