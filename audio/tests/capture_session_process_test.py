"""A capture session of the real agent against a private sound server: what it records, the
recording timeline, its commands, its end, a vanished source and a reader that stops reading."""
import fcntl
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from sound_fixture import Agent, SoundServer, pcm_of, rms, tone_share  # noqa: E402

F_SETPIPE_SZ = 1031


def audio(lines, track):
    return [m for m in lines if m["type"] == "audio" and m["track"] == track]


class SessionCase(unittest.TestCase):
    def setUp(self):
        self.server = SoundServer()
        self.server.start()
        self.agent = None

    def tearDown(self):
        if self.agent:
            self.agent.kill()
        self.server.stop()

    def begin(self, *options, read=True):
        self.agent = Agent(["capture", *options], self.server.env(), read=read)
        return self.agent

    def flowing(self, agent, tracks=("mic", "system")):
        """Starts recording and waits until every track delivers."""
        agent.wait_for(lambda m: m["type"] == "ready", what="ready")
        agent.send("start\n")
        for track in tracks:
            agent.wait_for(lambda m, t=track: m.get("track") == t, what="data of " + track)

    def assert_contiguous(self, chunks):
        for a, b in zip(chunks, chunks[1:]):
            self.assertEqual(b["start_ms"], a["start_ms"] + len(pcm_of(a)) * 0.0625)


class Recording(SessionCase):
    def test_tracks_hear_their_own_sources_in_5120_byte_chunks(self):
        speech = self.server.speech("speech.wav", "Good morning everyone, let us begin the weekly meeting now.")
        tone = self.server.tone("tone.wav", 4, freq=440)
        agent = self.begin("--mic", "--system")
        agent.wait_for(lambda m: True)
        self.assertEqual(agent.messages()[0], {"micFellBack": False, "type": "ready"})
        agent.send("start\r\n")
        agent.wait_for(lambda m: m["type"] == "ack", what="ack")
        self.server.play(speech, sink="micfeed")
        self.server.play(tone, sink="speakers")
        time.sleep(2.5)
        agent.send("stop\n")
        code, lines = agent.finish()
        self.assertEqual(code, 0)
        self.assertEqual([m for m in lines if m["type"] == "ack"],
                         [{"command": "start", "type": "ack"}, {"command": "stop", "type": "ack"}])
        self.assertEqual(lines[-1], {"command": "stop", "type": "ack"})
        self.assertFalse([m for m in lines if m["type"] == "error"])
        for track in ("mic", "system"):
            chunks = audio(lines, track)
            self.assertGreaterEqual(len(chunks), 12, track)
            self.assertLess(chunks[0]["start_ms"], 200.0, track)
            self.assertTrue(all(c["sample_rate"] == 16000 for c in chunks))
            self.assertTrue(all(len(pcm_of(c)) * 2 == 5120 for c in chunks[:-1]), track)
            self.assert_contiguous(chunks)
            levels = [m for m in lines if m["type"] == "level" and m["track"] == track]
            # At most one level per 160 ms of device time.
            self.assertLessEqual(len(levels), (chunks[-1]["start_ms"] + 160) / 160 + 3, track)
        mic = [s for c in audio(lines, "mic") for s in pcm_of(c)]
        self.assertGreater(rms(mic), 0.01)
        # The tone is on the system track alone (judged chunk by chunk, so that a glitch of a busy
        # machine does not decide it).
        def tone_chunks(track):
            shares = sorted(tone_share(pcm_of(c), 440) for c in audio(lines, track) if rms(pcm_of(c)) > 0.01)
            return shares[len(shares) // 2] if shares else 0.0
        self.assertGreater(tone_chunks("system"), 0.8)
        self.assertLess(tone_chunks("mic"), 0.2)

    def test_preview_sends_levels_and_never_audio(self):
        speech = self.server.speech("speech.wav", "Testing the microphone level meter.")
        agent = self.begin("--mic", "--preview")
        self.flowing(agent, ("mic",))
        self.server.play(speech, sink="micfeed")
        time.sleep(1.5)
        heard = [m["level"] for m in agent.messages() if m["type"] == "level"]
        self.assertTrue(max(heard) > 0.01, heard)
        agent.send("stop\n")
        code, lines = agent.finish()
        self.assertEqual(code, 0)
        self.assertFalse([m for m in lines if m["type"] == "audio"])
        self.assertGreaterEqual(len(heard), 8)

    def test_pause_folds_the_timeline_and_both_tracks_resume_together(self):
        agent = self.begin("--mic", "--system")
        self.flowing(agent)
        time.sleep(1.0)
        agent.send("pause\n")
        agent.wait_for(lambda m: m.get("command") == "pause", what="pause ack")
        time.sleep(10.0)
        paused_at = len(agent.messages())
        agent.send("resume\n")
        time.sleep(1.0)
        agent.send("stop\n")
        code, lines = agent.finish()
        self.assertEqual(code, 0)
        # Nothing playing: a silent system track is not a disconnect.
        self.assertFalse([m for m in lines if m["type"] == "error"])
        after = lines[paused_at:]
        first = {t: audio(after, t)[0]["start_ms"] for t in ("mic", "system")}
        self.assertEqual(first["mic"], first["system"])
        self.assertGreater(first["mic"], 900.0)
        self.assertLess(first["mic"], 1400.0)
        for track in ("mic", "system"):
            chunks = audio(lines, track)
            self.assertLess(chunks[-1]["start_ms"], 2600.0)
            for a, b in zip(chunks, chunks[1:]):  # never overlapping, always forward
                self.assertGreaterEqual(b["start_ms"], a["start_ms"] + len(pcm_of(a)) * 0.0625)

    def test_closed_input_sends_pending_audio_and_ends_cleanly(self):
        agent = self.begin("--mic", "--system")
        self.flowing(agent)
        started = agent.timed()[1][0]  # arrival of the start acknowledgement
        time.sleep(0.9)
        closed = time.monotonic()
        agent.close_input()
        code, lines = agent.finish()
        self.assertEqual(code, 0)
        self.assertEqual([m for m in lines if m["type"] == "ack"], [{"command": "start", "type": "ack"}])
        for track in ("mic", "system"):
            chunks = audio(lines, track)
            end_ms = chunks[-1]["start_ms"] + len(pcm_of(chunks[-1])) * 0.0625
            # The pending part of a chunk (up to 160 ms) is sent too: the track reaches the close
            # but for the device's own delay.
            self.assertGreater(end_ms, (closed - started) * 1000 - 100, track)

    def test_reader_gone_ends_the_run_with_exit_code_1(self):
        agent = self.begin("--mic", "--system", read=False)
        agent.proc.stdout.close()
        try:
            agent.send("start\n")
        except BrokenPipeError:
            pass
        self.assertEqual(agent.proc.wait(10), 1)

    def test_unknown_lines_end_the_run_after_queued_messages(self):
        for line in ("START\n", "\n", "stop now\n"):
            with self.subTest(line=line):
                agent = self.begin("--mic")
                agent.send("start\n")
                agent.send(line)
                code, lines = agent.finish()
                self.agent = None
                self.assertEqual(code, 1)
                self.assertEqual(lines[0]["type"], "ready")
                self.assertIn({"command": "start", "type": "ack"}, lines)
                self.assertEqual(lines[-1], {"message": "Unknown audio command", "type": "error"})


class Disconnects(SessionCase):
    def unplugged(self, then):
        agent = self.begin("--mic", "--system")
        self.flowing(agent)
        time.sleep(0.5)
        self.server.unplug_microphone()
        agent.wait_for(lambda m: m["type"] == "error", what="disconnect")
        time.sleep(0.5)
        agent.send(then + "\n")
        return agent.finish()

    def test_removed_microphone_is_reported_once_then_stop_ends_cleanly(self):
        code, lines = self.unplugged("stop")
        self.assertEqual(code, 0)
        errors = [i for i, m in enumerate(lines) if m["type"] == "error"]
        self.assertEqual(len(errors), 1)
        self.assertEqual(lines[errors[0]]["message"], "Audio input disconnected: mic")
        self.assertEqual(lines[errors[0] + 1:], [{"command": "stop", "type": "ack"}])

    def test_removed_microphone_then_pause_fails_the_run(self):
        code, lines = self.unplugged("pause")
        self.assertEqual(code, 1)
        self.assertEqual([m["message"] for m in lines if m["type"] == "error"],
                         ["Audio input disconnected: mic", "Audio capture has failed"])
        self.assertEqual(lines[-1], {"message": "Audio capture has failed", "type": "error"})

    def test_sound_server_gone_is_a_disconnect(self):
        agent = self.begin("--system")
        self.flowing(agent, ("system",))
        time.sleep(0.5)
        self.server.kill_server()
        agent.wait_for(lambda m: m["type"] == "error", what="disconnect")
        agent.send("stop\n")
        code, lines = agent.finish()
        self.assertEqual(code, 0)
        self.assertEqual([m["message"] for m in lines if m["type"] == "error"],
                         ["Audio input disconnected: system"])
        self.assertEqual(lines[-1], {"command": "stop", "type": "ack"})


class Backpressure(SessionCase):
    def test_reader_that_stops_reading_gets_one_error_then_silence(self):
        agent = self.begin("--mic", "--system", read=False)
        fcntl.fcntl(agent.proc.stdout.fileno(), F_SETPIPE_SZ, 4096)
        agent.send("start\n")
        # About 25 messages a second with two tracks: 512 queue up in about 21 s.
        time.sleep(30)
        agent.start_reading()
        agent.wait_for(lambda m: m["type"] == "error", timeout=30, what="back-pressure error")
        time.sleep(1.0)
        agent.send("stop\n")
        code, lines = agent.finish()
        self.assertEqual(code, 0)
        errors = [i for i, m in enumerate(lines) if m["type"] == "error"]
        self.assertEqual(len(errors), 1)
        self.assertEqual(lines[errors[0]], {"message": "error.audio_backpressure", "type": "error"})
        self.assertEqual(lines[errors[0] + 1:], [{"command": "stop", "type": "ack"}])


if __name__ == "__main__":
    unittest.main(verbosity=2)
