"""murlex-audio's command line: the command table and its error texts, devices and the microphone
fall-back, the desktop privacy switch, and the meeting request read from standard input."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from sound_fixture import Agent, SoundServer, run_agent  # noqa: E402

ERR = "error"


def error(text):
    return [{"message": text, "type": ERR}]


class CommandTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = SoundServer().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def test_commands_and_their_answers(self):
        cases = [
            ([], 1, error("Missing audio command")),
            (["capture"], 1, error("Select an audio input")),
            (["capture", "--preview"], 1, error("Select an audio input")),
            (["Capture", "--mic"], 1, error("Select an audio input")),
            (["record", "--mic"], 1, error("Select an audio input")),
            (["--mic", "capture"], 1, error("Select an audio input")),
            (["capture", "--mic", "--device"], 1, error("Missing audio device ID")),
            (["request-screen"], 0, [True]),
            (["request-microphone"], 0, [True]),
            (["permissions"], 0, [{"microphone": "granted", "screen": "granted", "systemAudioSupported": True}]),
            (["devices"], 0, [[{"deviceId": "microphone", "label": "Test-Microphone"}]]),
            (["meeting-audio"], 0, [{"active": []}]),
        ]
        for args, code, lines in cases:
            with self.subTest(args=args):
                self.assertEqual(run_agent(args, self.server.env()), (code, lines))

    def test_objects_are_written_compactly_with_sorted_keys(self):
        out = subprocess.run([os.environ["MURLEX_AUDIO"], "permissions"], env=self.server.env(),
                             capture_output=True).stdout
        self.assertEqual(out, b'{"microphone":"granted","screen":"granted","systemAudioSupported":true}\n')

    def test_meeting_request_on_standard_input(self):
        cases = [
            (b"", "[json.exception.parse_error.101] parse error at line 1, column 1"),
            (b'{"apps":{},"excluded":[]} x', "[json.exception.parse_error.101]"),
            (b'/* no */ {"apps":{},"excluded":[]}', "[json.exception.parse_error.101]"),
            (b"[]", "[json.exception.type_error.304] cannot use at() with array"),
            (b'{"excluded":[]}', "[json.exception.out_of_range.403] key 'apps' not found"),
            (b'{"apps":{}}', "[json.exception.out_of_range.403] key 'excluded' not found"),
            (b'{"apps":{},"excluded":{}}', "[json.exception.type_error.302] type must be array, but is object"),
            (b'{"apps":{},"excluded":["Zoom",1]}', "[json.exception.type_error.302] type must be string, but is number"),
        ]
        for data, prefix in cases:
            with self.subTest(data=data):
                code, lines = run_agent(["meeting-audio", "--stdin"], self.server.env(), data)
                self.assertEqual(code, 1)
                self.assertEqual(len(lines), 1)
                self.assertEqual(lines[0]["type"], ERR)
                self.assertTrue(lines[0]["message"].startswith(prefix), lines[0]["message"])
        code, lines = run_agent(["meeting-audio", "--stdin"], self.server.env(),
                                b' \n{"apps": 5, "excluded": ["Zoom"]}\n ')
        self.assertEqual((code, lines), (0, [{"active": []}]))

    def test_stdin_form_needs_exactly_two_arguments(self):
        # With a third argument, standard input is left unread: the scan answers while it is open.
        agent = Agent(["meeting-audio", "--stdin", "Zoom"], self.server.env())
        try:
            agent.wait_for(lambda m: "active" in m, timeout=10, what="a scan answer")
        finally:
            agent.kill()

    def test_device_choice_and_fall_back(self):
        cases = [
            (["--mic", "--device", "microphone"], False),
            (["--mic", "--device", "gone-mic"], True),
            (["--mic", "--device", "speakers.monitor"], True),  # outputs are not microphones
            (["--system", "--device", "gone-mic"], True),       # still reported without --mic
            (["--mic"], False),
        ]
        for options, fell_back in cases:
            with self.subTest(options=options):
                agent = Agent(["capture", *options], self.server.env())
                agent.send("stop\n")
                code, lines = agent.finish()
                self.assertEqual(code, 0)
                self.assertEqual(lines, [{"micFellBack": fell_back, "type": "ready"},
                                         {"command": "stop", "type": "ack"}])


class WithoutMicrophones(unittest.TestCase):
    def test_no_sources_means_no_devices_and_no_microphone(self):
        with SoundServer(microphone=False) as server:
            self.assertEqual(run_agent(["devices"], server.env()), (0, [[]]))
            self.assertEqual(run_agent(["request-microphone"], server.env()), (0, [False]))
            code, lines = run_agent(["capture", "--mic"], server.env(), b"stop\n")
            self.assertEqual((code, lines), (1, error("Audio device error: -204")))

    def test_no_sound_server(self):
        with SoundServer() as server:
            env = server.env()
        # The server is gone now: the context cannot be opened.
        for args in (["devices"], ["capture", "--mic"], ["bogus"]):
            with self.subTest(args=args):
                code, lines = run_agent(args, env)
                self.assertEqual(code, 1)
                self.assertEqual(len(lines), 1)
                self.assertRegex(lines[0]["message"], r"^Audio device error: -\d+$")
        self.assertEqual(run_agent(["request-microphone"], env), (0, [False]))
        self.assertEqual(run_agent(["meeting-audio"], env), (0, [{"active": []}]))
        self.assertEqual(run_agent(["permissions"], env)[0], 0)


PRIVACY_SCHEMA = """<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <schema id="org.gnome.desktop.privacy" path="/org/gnome/desktop/privacy/">
    <key name="disable-microphone" type="b"><default>false</default></key>
  </schema>
</schemalist>
"""


class PrivacySwitch(unittest.TestCase):
    """The desktop's privacy setting stands in for the system's microphone consent."""

    def test_switch_decides_permission_probe_and_capture(self):
        with SoundServer() as server:
            schemas = os.path.join(server.dir, "schemas")
            os.makedirs(schemas)
            with open(os.path.join(schemas, "org.gnome.desktop.privacy.gschema.xml"), "w") as f:
                f.write(PRIVACY_SCHEMA)
            subprocess.run(["glib-compile-schemas", schemas], check=True)
            env = server.env(GSETTINGS_SCHEMA_DIR=schemas)
            keyfile = os.path.join(server.dir, "config", "glib-2.0", "settings", "keyfile")
            os.makedirs(os.path.dirname(keyfile))

            def switch(disabled):
                with open(keyfile, "w") as f:
                    f.write("[org/gnome/desktop/privacy]\ndisable-microphone=%s\n" % ("true" if disabled else "false"))

            switch(True)
            self.assertEqual(run_agent(["permissions"], env)[1][0]["microphone"], "denied")
            self.assertEqual(run_agent(["request-microphone"], env), (0, [False]))
            self.assertEqual(run_agent(["capture", "--mic", "--system"], env, b"start\n"),
                             (1, error("Microphone access denied")))
            # System audio alone is not a microphone.
            code, lines = run_agent(["capture", "--system"], env, b"stop\n")
            self.assertEqual(code, 0)
            self.assertEqual(lines[0]["type"], "ready")

            switch(False)
            self.assertEqual(run_agent(["permissions"], env)[1][0]["microphone"], "granted")
            self.assertEqual(run_agent(["request-microphone"], env), (0, [True]))

            # Without the schema (no desktop privacy settings installed) access is allowed.
            no_schema = server.env()
            self.assertEqual(run_agent(["permissions"], no_schema)[1][0]["microphone"], "granted")


if __name__ == "__main__":
    unittest.main(verbosity=2)
