#!/usr/bin/env python3
"""Drives the real murlex-engine through "llama.load" and "llama.generate".

The models come from fixtures/make_llama_gguf.py: their next token depends only on the current one,
so the text after a given last prompt character is fixed:
  "g" -> "One two three. END four"      "s" -> "Alpha\\n\\nEND tail"
  "u" -> "Price: <euro sign> each" (the euro sign as three byte tokens)
  "l" -> "la" forever                   "e" -> nothing (end token at once)
  "r" -> digits, each of the ten equally likely after "r" and after every digit
  a prompt ending in a line feed (a chat turn) -> "[chat]"
  a prompt ending in "</think>\\n" (an empty think block) -> "[nothink]"
The second model "plain-b" writes "Other model" after "g".
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from test_time import scaled

ENGINE = sys.argv.pop(1)
FIXTURES = sys.argv.pop(1)
STORY = "One two three. END four"


def model(name):
    return os.path.join(FIXTURES, name + ".gguf")


class Engine:
    """One engine process; request() returns (events, reply) for one request line."""

    def __init__(self, debug=False):
        env = dict(os.environ)
        env.pop("MURLEX_ENGINE_DEBUG", None)
        if debug:
            env["MURLEX_ENGINE_DEBUG"] = ""  # present, even empty, switches it on
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([ENGINE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=env)
        self.next_id = 0

    def request(self, type_, payload, id_=...):
        if id_ is ...:
            self.next_id += 1
            id_ = self.next_id
        line = json.dumps({"id": id_, "type": type_, "payload": payload}) + "\n"
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        events = []
        while True:
            raw = self.proc.stdout.readline()
            if not raw:
                raise AssertionError("engine ended without a reply")
            message = json.loads(raw)
            if "ok" in message:
                return events, message
            events.append(message)

    def load(self, path, **settings):
        settings.setdefault("context_size", 4096)
        settings.setdefault("threads", 2)
        return self.request("llama.load", dict(settings, path=path))[1]

    def generate(self, prompt, **settings):
        return self.request("llama.generate", dict(settings, prompt=prompt))

    def close(self):
        self.proc.stdin.close()
        rest = self.proc.stdout.read()
        code = self.proc.wait(timeout=scaled(60))
        self.stderr.seek(0)
        return code, rest, self.stderr.read()


def ok(result, id_):
    return {"id": id_, "ok": True, "result": result}


def failure(message, id_):
    return {"error": message, "id": id_, "ok": False}


def texts(events):
    return [e["payload"]["text"] for e in events]


def scratch_file(test, name, content=None, like=None):
    """A file in a temporary folder removed after the test: `content` bytes or a copy of `like`."""
    workdir = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, workdir)
    path = os.path.join(workdir, name)
    if like is not None:
        shutil.copy(like, path)
    if content is not None:
        with open(path, "wb") as f:
            f.write(content)
    return path


def replace_file(path, like):
    """Puts a copy of `like` under `path`; a model already loaded from it keeps its own mapping."""
    shutil.copy(like, path + ".new")
    os.replace(path + ".new", path)


class EngineCase(unittest.TestCase):
    def setUp(self):
        self.engine = Engine()

    def tearDown(self):
        code, rest, err = self.engine.close()
        self.assertEqual(code, 0, err[-2000:])
        self.assertEqual(rest, b"")

    def assert_text(self, reply, text):
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["result"], {"text": text})


class Loading(EngineCase):
    def test_generate_before_any_load(self):
        events, reply = self.engine.generate("g")
        self.assertEqual((events, reply), ([], failure("Load GGUF model first", 1)))

    def test_load_failures(self):
        junk = scratch_file(self, "junk.gguf", b"GGUF" + os.urandom(256))
        missing = os.path.join(os.path.dirname(junk), "missing.gguf")
        cases = [
            ({"path": missing}, "Model file not installed: " + missing),
            ({}, "Model file not installed: "),
            ({"path": 7}, "Expected a string"),
            ({"path": junk}, "Could not load GGUF model"),
            ({"path": model("plain"), "context_size": "big"}, "Expected a finite number"),
            ({"path": model("plain"), "threads": None}, "Expected a finite number"),
        ]
        for payload, message in cases:
            with self.subTest(payload=payload):
                _, reply = self.engine.request("llama.load", payload)
                self.assertEqual(reply, failure(message, self.engine.next_id))
        self.assertEqual(self.engine.generate("g")[1], failure("Load GGUF model first", 7))

    def test_a_failed_load_drops_the_loaded_model(self):
        self.assertTrue(self.engine.load(model("plain"))["ok"])
        junk = scratch_file(self, "junk.gguf", b"not a model")
        self.assertEqual(self.engine.load(junk), failure("Could not load GGUF model", 2))
        self.assertEqual(self.engine.generate("g")[1], failure("Load GGUF model first", 3))

    def test_a_model_without_context_is_not_usable_and_not_remembered(self):
        self.assertTrue(self.engine.load(model("plain"))["ok"])
        for id_ in (2, 3):  # the second load with the same settings tries again
            self.assertEqual(self.engine.load(model("no-context")),
                             failure("Could not create GGUF context", id_))
        self.assertEqual(self.engine.generate("g")[1], failure("Load GGUF model first", 4))
        self.assertTrue(self.engine.load(model("plain"))["ok"])
        self.assert_text(self.engine.generate("g", max_tokens=50)[1], STORY)

    def test_same_settings_keep_the_loaded_model(self):
        # The file behind the path changes between loads: only a real reload sees the new model.
        path = scratch_file(self, "model.gguf", like=model("plain"))
        self.assertTrue(self.engine.load(path, gpu_layers=0)["ok"])
        replace_file(path, model("plain-b"))
        self.assertEqual(self.engine.load(path, gpu_layers=0), ok({}, 2))
        self.assert_text(self.engine.generate("g", max_tokens=50)[1], STORY)
        self.assertTrue(self.engine.load(path, gpu_layers=1)["ok"])  # only gpu_layers differs
        self.assert_text(self.engine.generate("g", max_tokens=50)[1], "Other model")

    def test_out_of_range_settings_are_clamped(self):
        path = scratch_file(self, "model.gguf", like=model("plain"))
        # context_size 100 becomes 512: 102 prompt tokens leave room for exactly 410 more.
        reply = self.engine.load(path, context_size=100, threads=0, gpu_layers=-5)
        self.assertEqual(reply, ok({}, 1))
        prompt = "x" * 100  # start token, a space, 100 letters
        self.assert_text(self.engine.generate(prompt, max_tokens=410)[1], "")
        self.assertEqual(self.engine.generate(prompt, max_tokens=411)[1],
                         failure("Prompt and output exceed model context", 3))
        # Clamped settings are the bounds themselves: a load that names the bounds is the same load
        # and keeps the model, although the file now holds the other one.
        replace_file(path, model("plain-b"))
        self.assertEqual(self.engine.load(path, context_size=512, threads=1, gpu_layers=-1), ok({}, 4))
        self.assert_text(self.engine.generate("g", max_tokens=50)[1], STORY)
        # while the value next to a bound is another load
        self.assertTrue(self.engine.load(path, context_size=512, threads=1, gpu_layers=0)["ok"])
        self.assert_text(self.engine.generate("g", max_tokens=50)[1], "Other model")
        replace_file(path, model("plain"))
        self.assertTrue(self.engine.load(path, context_size=70000, threads=100, gpu_layers=1e12)["ok"])
        replace_file(path, model("plain-b"))
        reply = self.engine.load(path, context_size=65536, threads=32, gpu_layers=2147483647)
        self.assertEqual(reply, ok({}, 9))
        self.assert_text(self.engine.generate("g", max_tokens=50)[1], STORY)

    def test_each_request_starts_from_cleared_memory(self):
        # Two runs of 402 tokens each fit a context of 512 only when the second forgets the first.
        self.assertTrue(self.engine.load(model("plain"), context_size=512)["ok"])
        for _ in range(2):
            self.assert_text(self.engine.generate("l", max_tokens=400, emit_partials=False)[1],
                             "la" * 400)

    def test_max_tokens_is_clamped_to_its_range(self):
        self.assertTrue(self.engine.load(model("plain"))["ok"])
        events, reply = self.engine.generate("l", max_tokens=0)
        self.assertEqual((texts(events), reply["result"]), (["la"], {"text": "la"}))
        # 16640 = 16384 + 256: a 256-token prompt fits beside the largest output, 257 do not.
        self.assertTrue(self.engine.load(model("plain"), context_size=16640)["ok"])
        self.assert_text(self.engine.generate("x" * 254, max_tokens=100000)[1], "")
        self.assertEqual(self.engine.generate("x" * 255, max_tokens=100000)[1]["error"],
                         "Prompt and output exceed model context")
        self.assertEqual(self.engine.generate("x" * 255, max_tokens=16384)[1]["error"],
                         "Prompt and output exceed model context")
        self.assert_text(self.engine.generate("x" * 255, max_tokens=16383)[1], "")


class Generation(EngineCase):
    def setUp(self):
        super().setUp()
        self.assertTrue(self.engine.load(model("thinking"))["ok"])

    def test_partial_text_grows_in_order_and_ends_as_the_reply(self):
        runs = [self.engine.generate("g", max_tokens=50, temperature=0),
                self.engine.generate("g", max_tokens=50, temperature=0),
                self.engine.generate("g", max_tokens=50)]  # sampled, but the model is that sure
        for events, reply in runs:
            self.assert_text(reply, STORY)
            parts = texts(events)
            self.assertEqual(len(parts), 6)  # one per token, none for the end token
            for earlier, later in zip(parts, parts[1:]):
                self.assertTrue(later.startswith(earlier) and later != earlier, (earlier, later))
            self.assertEqual(parts[-1], STORY)
            for event in events:
                self.assertEqual(event, {"id": reply["id"], "payload": {"text": event["payload"]["text"]},
                                         "type": "llama.partial"})
        self.assertEqual(texts(runs[0][0]), texts(runs[1][0]))

    def test_stop_strings(self):
        cases = [
            # completes across two tokens: the event of that step already carries the cut text
            ("g", ["END"], "One two three. ", 5),
            ("g", ["", "four"], "One two three. END ", 6),  # empty strings never match
            ("g", ["zzz"], STORY, 6),
            # both appear in one step, the blank line first: the array order decides
            ("s", ["END", "\n\n"], "Alpha\n\n", 2),
            ("s", ["\n\n", "END"], "Alpha", 2),
            ("s", ["\n"], "Alpha", 2),  # twice in one step: cut at the first
        ]
        for prompt, stops, text, count in cases:
            with self.subTest(stops=stops):
                events, reply = self.engine.generate(prompt, stop_tokens=stops, temperature=0)
                self.assert_text(reply, text)
                self.assertEqual(len(events), count)
                self.assertEqual(texts(events)[-1], text)

    def test_token_limit_and_require_complete(self):
        events, reply = self.engine.generate("l", max_tokens=5)
        self.assertEqual(texts(events), ["la", "lala", "lalala", "lalalala", "lalalalala"])
        self.assert_text(reply, "lalalalala")
        events, reply = self.engine.generate("l", max_tokens=5, require_complete=True)
        self.assertEqual(len(events), 5)  # already written; the failure still ends the request
        self.assertEqual(reply["error"],
                         "Translation exceeded output token limit; no complete result was produced")
        # ended by the end token, or by a stop string, within the limit: complete
        self.assert_text(self.engine.generate("g", max_tokens=7, require_complete=True)[1], STORY)
        self.assert_text(self.engine.generate("g", max_tokens=5, stop_tokens=["END"],
                                              require_complete=True)[1], "One two three. ")
        self.assert_text(self.engine.generate("e", require_complete=True, max_tokens=1)[1], "")
        # only a JSON true switches it on
        self.assert_text(self.engine.generate("l", max_tokens=2, require_complete=1)[1], "lala")

    def test_multibyte_character_split_across_tokens(self):
        events, reply = self.engine.generate("u", max_tokens=50)
        self.assertEqual(texts(events), ["Price: ", "Price: \u20ac", "Price: \u20ac each"])
        self.assert_text(reply, "Price: \u20ac each")
        # the token limit cuts the character: the final text leaves it out
        for limit, text in [(2, "Price: "), (3, "Price: "), (4, "Price: \u20ac")]:
            with self.subTest(limit=limit):
                events, reply = self.engine.generate("u", max_tokens=limit)
                self.assert_text(reply, text)
                self.assertEqual(texts(events)[-1], text)

    def test_partial_delta_events_carry_only_the_change(self):
        """"partial_delta": each event replaces the text from a byte offset; applied in order they
        give the whole-text events, and what they weigh grows with the text, not its square."""
        cases = [("g", {}), ("g", {"stop_tokens": ["END"]}), ("s", {"stop_tokens": ["\n\n", "END"]}),
                 ("u", {}), ("l", {"max_tokens": 40})]
        for prompt, settings in cases:
            with self.subTest(prompt=prompt, settings=settings):
                settings = {"temperature": 0, "max_tokens": 50, **settings}
                whole_events, whole_reply = self.engine.generate(prompt, **settings)
                events, reply = self.engine.generate(prompt, partial_delta=True, **settings)
                self.assertEqual(reply, {**whole_reply, "id": reply["id"]})
                self.assertEqual(len(events), len(whole_events))
                text = b""
                for event, whole in zip(events, texts(whole_events)):
                    self.assertEqual(sorted(event["payload"]), ["start", "text"])
                    start = event["payload"]["start"]
                    self.assertLessEqual(start, len(text))
                    text = text[:start] + event["payload"]["text"].encode()
                    self.assertEqual(text.decode(), whole)
                sent = sum(len(e["payload"]["text"].encode()) for e in events)
                self.assertLessEqual(sent, len(reply["result"]["text"].encode()) + 8)
        # the switch is off unless it is JSON true
        events, _ = self.engine.generate("g", max_tokens=50, temperature=0, partial_delta=1)
        self.assertEqual(sorted(events[0]["payload"]), ["text"])

    def test_emit_partials(self):
        events, reply = self.engine.generate("g", max_tokens=50, emit_partials=False)
        self.assertEqual(events, [])
        self.assert_text(reply, STORY)
        for value, kind in [("no", "string"), (None, "null"), (1, "number")]:
            with self.subTest(value=value):
                events, reply = self.engine.generate("g", max_tokens=50, emit_partials=value)
                self.assertEqual(events, [])
                self.assertEqual(reply["error"], "[json.exception.type_error.302] type must be "
                                                 "boolean, but is " + kind)

    def test_chat_formatting(self):
        cases = [
            ("thinking", {}, "[nothink]"),  # empty think block appended
            ("thinking", {"enable_thinking": True}, "[chat]"),
            ("thinking", {"enable_thinking": "yes"}, "[nothink]"),  # flag: only true counts
            ("plain", {}, "[chat]"),  # no template: the library's default turns
            ("gemma4", {}, "[chat]"),  # its own turn form, never a think block
            ("gemma4", {"enable_thinking": True}, "[chat]"),
        ]
        for name, extra, text in cases:
            with self.subTest(model=name, extra=extra):
                self.assertTrue(self.engine.load(model(name))["ok"])
                self.assert_text(self.engine.generate("g", chat=True, **extra)[1], text)
                self.assert_text(self.engine.generate("g", chat=False, max_tokens=50)[1], STORY)
        self.assertTrue(self.engine.load(model("unknown-template"))["ok"])
        self.assertEqual(self.engine.generate("g", chat=True)[1]["error"],
                         "Unsupported model chat template")
        self.assert_text(self.engine.generate("g", chat=1, max_tokens=50)[1], STORY)

    def test_sampler_chain_on_even_odds(self):
        # After "r" all ten digits are equally likely: the digits written show what the chain keeps.
        def digits(**settings):
            _, reply = self.engine.generate("r", max_tokens=24, emit_partials=False, **settings)
            self.assertTrue(reply["ok"], reply)
            self.assertRegex(reply["result"]["text"], "^[0-9]{24}$")
            return reply["result"]["text"]

        sampled = digits()
        self.assertGreater(len(set(sampled)), 3)  # a random pick ...
        self.assertEqual(digits(), sampled)  # ... from the same fixed seed in every request
        cases = [
            ({"temperature": 0}, 1),  # greedy
            ({"top_k": 1}, 1),
            ({"top_k": 3}, 3),
            ({"top_p": 0.01}, 1),  # at least one candidate stays
            # top-k before top-p: of three even candidates top-p 0.5 keeps two (the other way round
            # top-p would keep five, and top-k three of those)
            ({"top_k": 3, "top_p": 0.5}, 2),
        ]
        for settings, count in cases:
            with self.subTest(settings=settings):
                self.assertEqual(len(set(digits(**settings))), count)

    def test_parameter_failures_in_reading_order(self):
        cases = [
            ({"prompt": 5}, "Expected a string"),
            ({"max_tokens": "many"}, "Expected a finite number"),
            # the context check comes before anything read after the prompt evaluation
            ({"max_tokens": 5000, "temperature": "hot"}, "Prompt and output exceed model context"),
            ({"temperature": "hot"}, "Expected a finite number"),
            ({"top_k": "x"}, "Expected a finite number"),
            ({"top_p": None}, "Expected a finite number"),
            ({"stop_tokens": "END"}, "Invalid stop tokens"),
            ({"stop_tokens": None}, "Invalid stop tokens"),
            ({"stop_tokens": {"a": "END"}}, "Invalid stop tokens"),
            ({"stop_tokens": ["END", 5]}, "Invalid stop token"),
            ({"stop_tokens": 5, "emit_partials": "x"}, "Invalid stop tokens"),
        ]
        for payload, message in cases:
            with self.subTest(payload=payload):
                events, reply = self.engine.request("llama.generate",
                                                     dict({"prompt": "g", "max_tokens": 20}, **payload))
                self.assertEqual((events, reply), ([], failure(message, self.engine.next_id)))
        # greedy decoding reads neither top_k nor top_p
        _, reply = self.engine.generate("g", max_tokens=50, temperature=0, top_k="x", top_p=None)
        self.assert_text(reply, STORY)
        _, reply = self.engine.generate("g", max_tokens=50, temperature=-1, top_k=[])
        self.assert_text(reply, STORY)

    def test_every_event_carries_the_request_id(self):
        for id_ in [{"a": [1, {"b": None}]}, [1, "two"], "text", None, 0, 2.5]:
            with self.subTest(id=id_):
                events, reply = self.engine.request("llama.generate",
                                                    {"prompt": "g", "max_tokens": 50}, id_=id_)
                self.assertEqual(reply["id"], id_)
                self.assertEqual(len(events), 6)
                self.assertTrue(all(e["id"] == id_ and e["type"] == "llama.partial" for e in events))


class Streams(unittest.TestCase):
    def run_session(self, debug):
        """A load the library complains about, a load and a generation. Checks that standard output
        held nothing but their replies and events; returns what reached standard error."""
        engine = Engine(debug=debug)
        junk = scratch_file(self, "junk.gguf", b"nonsense")
        _, reply = engine.request("llama.load", {"path": junk})
        self.assertEqual(reply["error"], "Could not load GGUF model")
        self.assertTrue(engine.load(model("plain"))["ok"])
        events, reply = engine.generate("g", max_tokens=50)
        self.assertEqual((len(events), reply["ok"]), (6, True))
        code, rest, err = engine.close()
        self.assertEqual((code, rest), (0, b""))  # and the orderly shutdown is clean
        return err

    def test_library_messages_below_warning_need_the_debug_switch(self):
        quiet = self.run_session(debug=False)
        loud = self.run_session(debug=True)
        info = b"llama_model_loader: loaded meta data"
        self.assertIn(info, loud)
        self.assertNotIn(info, quiet)
        # errors always reach standard error
        error = b"invalid magic characters"
        self.assertIn(error, quiet)
        self.assertIn(error, loud)


if __name__ == "__main__":
    unittest.main(verbosity=2)
