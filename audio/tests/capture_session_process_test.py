"""A capture session of the real agent against a private sound server: what it records, the
recording timeline, its commands, its end, a vanished source and a reader that stops reading."""
import fcntl
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from sound_fixture import Agent, SoundServer, pcm_of, rms, sounding_windows, tone_share  # noqa: E402

F_SETPIPE_SZ = 1031
CHUNK_BYTES = 5120
# A track whose device delivers nothing for longer than this while recording is closed early and
# moved ahead to the clock; a busy machine that holds a device back does the same thing.
GAP_MS = 100.0


def audio(lines, track):
    return [m for m in lines if m["type"] == "audio" and m["track"] == track]


def end_ms(chunk):
    return chunk["start_ms"] + len(pcm_of(chunk)) * 0.0625


def first_after(timed, since, predicate):
    """Arrival time and message of the first message matching `predicate`, among those that arrived
    after the monotonic time `since`."""
    return next(((t, m) for t, m in timed if t >= since and predicate(m)), (None, None))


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
        """Starts recording and waits until every track delivers; returns when "start" was sent."""
        agent.wait_for(lambda m: m["type"] == "ready", what="ready")
        sent = time.monotonic()
        agent.send("start\n")
        for track in tracks:
            agent.wait_for(lambda m, t=track: m.get("track") == t, what="data of " + track)
        return sent

    def assert_stretch(self, timed_chunks, sent, origin_high, track):
        """One track's chunks from a "start"/"resume" sent at `sent` to the next pause or stop, as
        (arrival, message). The stretch begins at the timeline position of the command (at most
        `origin_high`); from there each chunk follows the one before it, which is then a full
        5120 bytes, or the track was held back for more than 100 ms and jumped ahead to the clock
        position of its next period: past the end of the previous chunk by more than 100 ms, and
        no later than the time that has passed since the command."""
        self.assertTrue(timed_chunks, track)
        self.assertTrue(all(c["sample_rate"] == 16000 for _, c in timed_chunks))
        jumps = [timed_chunks[0]]
        for (_, a), (t, b) in zip(timed_chunks, timed_chunks[1:]):
            if b["start_ms"] == end_ms(a):
                self.assertEqual(len(pcm_of(a)) * 2, CHUNK_BYTES, (track, a["start_ms"]))
            else:
                self.assertGreater(b["start_ms"], end_ms(a) + GAP_MS, (track, a["start_ms"], b["start_ms"]))
                jumps.append((t, b))
        # A chunk that does not continue the track starts where the clock stood when its first
        # period came, so before the chunk arrived here.
        for t, c in jumps:
            self.assertLessEqual(c["start_ms"], origin_high + (t - sent) * 1000, (track, c["start_ms"]))
        # The rule above still has full chunks to check.
        self.assertTrue(any(b["start_ms"] == end_ms(a) for (_, a), (_, b) in zip(timed_chunks, timed_chunks[1:])),
                        track)

    def assert_common_origin(self, timed, sent, firsts, tracks):
        """The tracks' first chunks after a "start"/"resume" sent at `sent` begin at one position,
        except a track whose device was held back past the gap (it begins more than 100 ms later).
        A track whose first level (the first period it recorded) arrived within 100 ms of the
        command cannot have been held back."""
        prompt = []
        for track in tracks:
            arrived, _ = first_after(timed, sent, lambda m, tr=track: m["type"] == "level" and m["track"] == tr)
            self.assertIsNotNone(arrived, track)
            if arrived - sent <= GAP_MS / 1000:
                prompt.append(track)
        origins = {firsts[t] for t in prompt}
        self.assertLessEqual(len(origins), 1, (firsts, prompt))
        if not origins:  # every track may have been held back: each went its own way
            return min(firsts.values()), prompt
        origin = origins.pop()
        for track in tracks:
            self.assertTrue(firsts[track] == origin or firsts[track] > origin + GAP_MS, (firsts, prompt))
        return origin, prompt

    def assert_levels_followed_by_audio(self, lines, track):
        """The period that produced a level was put on the timeline, so audio of the track follows
        every level: nothing pending is lost when a chunk is closed early."""
        last_audio = max(i for i, m in enumerate(lines) if m["type"] == "audio" and m["track"] == track)
        last_level = max(i for i, m in enumerate(lines) if m["type"] == "level" and m["track"] == track)
        self.assertLess(last_level, last_audio, track)


class Recording(SessionCase):
    def test_tracks_hear_their_own_sources_in_5120_byte_chunks(self):
        speech = self.server.speech("speech.wav", "Good morning everyone, let us begin the weekly meeting now.")
        tone = self.server.tone("tone.wav", 4, freq=440)
        agent = self.begin("--mic", "--system")
        agent.wait_for(lambda m: True)
        self.assertEqual(agent.messages()[0], {"micFellBack": False, "type": "ready"})
        sent = time.monotonic()
        agent.send("start\r\n")
        agent.wait_for(lambda m: m["type"] == "ack", what="ack")
        players = [self.server.play(speech, sink="micfeed"), self.server.play(tone, sink="speakers")]
        # Record until both sounds have been played out and each track has a dozen chunks.
        for player in players:
            self.assertEqual(player.wait(60), 0)
        agent.wait_until(lambda ms: all(len(audio(ms, t)) >= 12 for t in ("mic", "system")), what="12 chunks a track")
        agent.send("stop\n")
        code, lines = agent.finish()
        timed = agent.timed()
        self.assertEqual(code, 0)
        self.assertEqual([m for m in lines if m["type"] == "ack"],
                         [{"command": "start", "type": "ack"}, {"command": "stop", "type": "ack"}])
        self.assertEqual(lines[-1], {"command": "stop", "type": "ack"})
        self.assertFalse([m for m in lines if m["type"] == "error"])
        firsts = {}
        for track in ("mic", "system"):
            timed_chunks = [(t, m) for t, m in timed if m["type"] == "audio" and m["track"] == track]
            self.assert_stretch(timed_chunks, sent, 0.0, track)
            firsts[track] = timed_chunks[0][1]["start_ms"]
            self.assert_levels_followed_by_audio(lines, track)
            levels = [m for m in lines if m["type"] == "level" and m["track"] == track]
            # At most one level per 160 ms of device time (the track never lags the clock by more
            # than the gap, so its end bounds the time the levels were taken in).
            self.assertLessEqual(len(levels), (end_ms(timed_chunks[-1][1]) + GAP_MS) / 160 + 1, track)
        # The timeline starts at 0 when "start" is handled.
        origin, prompt = self.assert_common_origin(timed, sent, firsts, ("mic", "system"))
        if prompt:
            self.assertEqual(origin, 0.0)
        else:
            self.assertTrue(origin == 0.0 or origin > GAP_MS, origin)
        mic = [s for c in audio(lines, "mic") for s in pcm_of(c)]
        self.assertGreater(rms(mic), 0.01)
        # The tone is on the system track alone, judged by the median of 80 ms windows between the
        # holes a starved player leaves (a busy machine chops the tone; that is not the agent's).
        def tone_median(track):
            samples = [s for c in audio(lines, track) for s in pcm_of(c)]
            shares = sorted(tone_share(w, 440) for w in sounding_windows(samples) if rms(w) > 0.01)
            return shares[len(shares) // 2] if shares else 0.0
        self.assertGreater(tone_median("system"), 0.8)
        self.assertLess(tone_median("mic"), 0.2)

    def test_preview_sends_levels_and_never_audio(self):
        speech = self.server.speech("speech.wav", "Testing the microphone level meter.")
        agent = self.begin("--mic", "--preview")
        self.flowing(agent, ("mic",))
        self.server.play(speech, sink="micfeed")

        def heard(ms):
            return [m["level"] for m in ms if m["type"] == "level"]
        agent.wait_until(lambda ms: len(heard(ms)) >= 8 and max(heard(ms)) > 0.01, what="8 levels and speech")
        agent.send("stop\n")
        code, lines = agent.finish()
        self.assertEqual(code, 0)
        self.assertFalse([m for m in lines if m["type"] == "audio"])
        self.assertEqual(lines[-1], {"command": "stop", "type": "ack"})

    def test_pause_folds_the_timeline_and_both_tracks_resume_together(self):
        tracks = ("mic", "system")
        agent = self.begin("--mic", "--system")
        started = self.flowing(agent)
        time.sleep(1.0)
        agent.send("pause\n")
        agent.wait_for(lambda m: m.get("command") == "pause", what="pause ack")
        time.sleep(10.0)
        paused_at = len(agent.messages())
        resumed = time.monotonic()
        agent.send("resume\n")
        time.sleep(1.0)
        agent.send("stop\n")
        code, lines = agent.finish()
        timed = agent.timed()
        self.assertEqual(code, 0)
        # Nothing playing: a silent system track is not a disconnect.
        self.assertFalse([m for m in lines if m["type"] == "error"])
        before, after = timed[:paused_at], timed[paused_at:]
        pause_acked = next(t for t, m in before if m.get("command") == "pause")

        # Before the pause: from 0; the pause closes each track's last chunk.
        ends = {}
        for track in tracks:
            chunks = [(t, m) for t, m in before if m["type"] == "audio" and m["track"] == track]
            self.assert_stretch(chunks, started, 0.0, track)
            ends[track] = end_ms(chunks[-1][1])
        # The pause folds the recorded time (at least the second slept, at most the time from
        # "start" to the pause's acknowledgement) into the timeline, raised to the end of the
        # track that got furthest; the ten paused seconds are not on it.
        low = max(1000.0, *ends.values())
        high = max((pause_acked - started) * 1000, *ends.values())

        firsts = {}
        for track in tracks:
            chunks = [(t, m) for t, m in after if m["type"] == "audio" and m["track"] == track]
            self.assert_stretch(chunks, resumed, high, track)
            firsts[track] = chunks[0][1]["start_ms"]
            self.assertGreaterEqual(firsts[track], low, track)  # never overlapping the first part
            self.assert_levels_followed_by_audio(lines, track)
        origin, prompt = self.assert_common_origin(after, resumed, firsts, tracks)
        if prompt:  # a track that was not held back resumes at the folded position itself
            self.assertLessEqual(origin, high)

    def test_closed_input_sends_pending_audio_and_ends_cleanly(self):
        agent = self.begin("--mic", "--system")
        started = self.flowing(agent)
        time.sleep(0.9)
        # Close just after a level: the period that produced it is then most likely still pending.
        levels = len([m for m in agent.messages() if m["type"] == "level"])
        agent.wait_until(lambda ms: len([m for m in ms if m["type"] == "level"]) > levels, what="a level")
        agent.close_input()
        code, lines = agent.finish()
        timed = agent.timed()
        self.assertEqual(code, 0)
        self.assertEqual([m for m in lines if m["type"] == "ack"], [{"command": "start", "type": "ack"}])
        for track in ("mic", "system"):
            chunks = [(t, m) for t, m in timed if m["type"] == "audio" and m["track"] == track]
            self.assert_stretch(chunks, started, 0.0, track)
            # The pending part of a chunk (up to 160 ms) is sent too.
            self.assert_levels_followed_by_audio(lines, track)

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
        # About 25 messages a second with two tracks, so 512 queue up in about 21 s; but a busy
        # machine that holds the devices back thins out the levels. The chunks alone follow the
        # sound server's clock, 12.5 a second: wait until they alone are enough.
        time.sleep(512 / 12.5 + 4)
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
