"""The meeting scan of the real agent: playing programs named like meeting clients, the caller's
map, exclusions, silence, and browsers recognised by a meeting window's title under Xvfb."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from sound_fixture import SoundServer, run_agent  # noqa: E402

TITLE_WINDOW = os.environ.get("MURLEX_TITLE_WINDOW", "title_window")


class Xvfb:
    def __enter__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                                      "640x480x24"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as f:
            number = f.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number.decode()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)


class MeetingScan(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = SoundServer(microphone=False).__enter__()
        cls.loud = cls.server.tone("loud.wav", 60, freq=500)
        cls.silent = cls.server.tone("silent.wav", 60, freq=0)

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def tearDown(self):
        for p in self.server.players:
            p.kill()
            p.wait()
        self.server.players = []
        deadline = time.monotonic() + 10
        while self.server.pactl("list", "short", "sink-inputs").strip() and time.monotonic() < deadline:
            time.sleep(0.05)

    def play(self, *programs, wav=None):
        for n, program in enumerate(programs, 1):  # one after the other: discovery order is theirs
            self.server.play(wav or self.loud, program=program)
            self.server.wait_for_sink_inputs(n)
        time.sleep(0.3)  # playing, not just connected

    def scan(self, *excluded, env=None, expect=None):
        return self.heard(lambda: run_agent(["meeting-audio", *excluded], env or self.server.env()), expect)

    def scan_request(self, request, env=None, expect=None):
        return self.heard(lambda: run_agent(["meeting-audio", "--stdin"], env or self.server.env(),
                                            json.dumps(request).encode()), expect)

    @staticmethod
    def heard(scan, expect, attempts=3):
        """One scan; when an audible program is expected, up to three: the scan listens for about
        400 ms, and a player starved by a busy machine for that long is silent in fact. Only an
        answer that is the expected one without "audible" earns another scan."""
        answer = scan()
        if expect and "audible" in expect:
            for _ in range(attempts - 1):
                if answer != (0, [{"active": expect["active"]}]):
                    break
                answer = scan()
        return answer

    def test_known_clients_by_executable(self):
        cases = [
            (["zoom"], (), {"active": ["Zoom"], "audible": "Zoom"}),
            (["Discord"], (), {"active": ["Discord"], "audible": "Discord"}),
            (["zoom", "zoom"], (), {"active": ["Zoom", "Zoom"], "audible": "Zoom"}),
            (["zoom"], ("Zoom",), {"active": ["Zoom"]}),          # excluded: never audible
            (["zoom", "slack"], ("Zoom",), {"active": ["Zoom", "Slack"], "audible": "Slack"}),
            (["musicplayer"], (), {"active": []}),                 # not a meeting program
            ([], (), {"active": []}),
        ]
        for programs, excluded, answer in cases:
            with self.subTest(programs=programs, excluded=excluded):
                try:
                    self.play(*programs)
                    self.assertEqual(self.scan(*excluded, expect=answer), (0, [answer]))
                finally:
                    self.tearDown()

    def test_silent_session_is_active_but_not_audible(self):
        self.play("teams", wav=self.silent)
        started = time.monotonic()
        self.assertEqual(self.scan(), (0, [{"active": ["Microsoft Teams"]}]))
        self.assertGreater(time.monotonic() - started, 0.35)  # it listened for the whole window

    def test_shared_meeting_module_named_by_its_sibling(self):
        self.server.play(self.loud, program="video_conference_sdk")
        self.server.wait_for_sink_inputs(1)
        folder = os.path.dirname(self.server.players[-1].args[0])
        open(os.path.join(folder, "lark"), "w").close()
        time.sleep(0.3)
        lark = {"active": ["Lark"], "audible": "Lark"}
        self.assertEqual(self.scan(expect=lark), (0, [lark]))
        open(os.path.join(folder, "feishu"), "w").close()
        self.assertEqual(self.scan(), (0, [{"active": []}]))

    def test_caller_map_names_programs_by_full_path(self):
        self.play("MeetRoom")
        path = self.server.players[-1].args[0]
        cases = [
            ({path.lower(): "Acme Rooms"}, [], (0, [{"active": ["Acme Rooms"], "audible": "Acme Rooms"}])),
            ({path: "Acme Rooms"}, ["Acme Rooms"], (0, [{"active": ["Acme Rooms"]}])),
            ({"MeetRoom": "Acme Rooms"}, [], (0, [{"active": []}])),  # a bare file name never matches
            ([path], [], (0, [{"active": []}])),                       # not an object: no members
        ]
        for apps, excluded, answer in cases:
            with self.subTest(apps=apps):
                self.assertEqual(self.scan_request({"apps": apps, "excluded": excluded}, expect=answer[1][0]), answer)
        # Names are written as raw UTF-8.
        outs = []

        def raw_scan():
            outs.append(subprocess.run([os.environ["MURLEX_AUDIO"], "meeting-audio", "--stdin"], env=self.server.env(),
                                       input=json.dumps({"apps": {path: "会议室"}, "excluded": []}).encode(),
                                       capture_output=True).stdout)
            return 0, [json.loads(outs[-1])]
        self.heard(raw_scan, {"active": ["会议室"], "audible": "会议室"})
        self.assertEqual(outs[-1], '{"active":["会议室"],"audible":"会议室"}\n'.encode())
        code, lines = self.scan_request({"apps": {path: 42}, "excluded": []})
        self.assertEqual(code, 1)
        self.assertEqual(lines[0]["type"], "error")
        self.assertIn("incompatible ReferenceType for get_ref, actual type is number", lines[0]["message"])

    def test_browser_is_a_meeting_only_with_a_meeting_window(self):
        with Xvfb() as x:
            env = self.server.env(DISPLAY=x.display)
            self.play("chrome")
            chrome = self.server.players[-1].args[0]
            self.assertEqual(self.scan(env=env), (0, [{"active": []}]))
            cases = [
                ("chrome", "Meet - abc-defg-hij - Google Chrome", "", True),
                ("chrome", "abc-defg-hij \u2013 Meet", "", True),
                ("chrome", "meet.google.com/abc-defg-hij", "", True),
                ("chrome", "Meet - abc-defg-hij - Google Chrome", "--hidden", False),
                ("chrome", "Meet - abc-defg-hij - Google Chrome", "--unmapped", False),
                ("chrome", "Meet - abc-defg-hij - Google Chrome - notes", "", False),
                ("firefox", "Meet - abc-defg-hij - Mozilla Firefox", "", False),  # another browser's window
            ]
            for owner, title, mode, meet in cases:
                with self.subTest(owner=owner, title=title, mode=mode):
                    window = self.window(owner, title, mode, env)
                    try:
                        answer = {"active": ["Google Meet"], "audible": "Google Meet"} if meet else {"active": []}
                        self.assertEqual(self.scan(env=env, expect=answer), (0, [answer]))
                    finally:
                        window.stdin.close()
                        window.wait(10)
            # The caller's map is not asked about browsers.
            self.assertEqual(self.scan_request({"apps": {chrome: "Chrome Meeting"}, "excluded": []}, env=env),
                             (0, [{"active": []}]))

    def window(self, owner, title, mode, env):
        folder = os.path.join(self.server.dir, "win-" + owner)
        os.makedirs(folder, exist_ok=True)
        program = os.path.join(folder, owner)
        shutil.copy(TITLE_WINDOW, program)
        p = subprocess.Popen([program, title] + ([mode] if mode else []), env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
        self.assertEqual(p.stdout.readline(), b"ready\n")
        p.stdout.close()
        return p


if __name__ == "__main__":
    unittest.main(verbosity=2)
