"""A private PulseAudio server per test run, the agent driven through its standard streams, and
sound fixtures made at test time (sox tones, espeak-ng speech). Nothing is left running."""
import base64
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

# Bounds on waits grow on a machine busy with other work: one rule for the engine's tests and these.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine", "tests"))
from test_time import scaled  # noqa: E402

AGENT = os.environ.get("MURLEX_AUDIO", "murlex-audio")


def _wait(predicate, timeout, what):
    deadline = time.monotonic() + scaled(timeout)
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class SoundServer:
    """Null sink "speakers" as the default output; "microphone" is a real source (not a monitor)
    fed through the null sink "micfeed", so tests can speak into it and can unplug it."""

    def __init__(self, microphone=True):
        self.microphone = microphone
        self.dir = tempfile.mkdtemp(prefix="murlex-pa-")
        self.runtime = os.path.join(self.dir, "run")
        self.home = os.path.join(self.dir, "home")
        for d in (self.runtime, self.home, os.path.join(self.dir, "config"), os.path.join(self.dir, "nodata")):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.socket = os.path.join(self.runtime, "native")
        self.process = None
        self.keepers = []
        self.players = []

    # -- environment ---------------------------------------------------------------------------
    def env(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "GSETTINGS_", "XDG_")) and k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update({
            "PULSE_SERVER": "unix:" + self.socket,
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            # No desktop privacy schema unless a test installs one.
            "XDG_DATA_DIRS": os.path.join(self.dir, "nodata"),
            "GSETTINGS_BACKEND": "keyfile",
        })
        env.update(extra)
        return env

    # -- life cycle ----------------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        script = os.path.join(self.dir, "server.pa")
        lines = [
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
            "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
        ]
        if self.microphone:
            lines += [
                "load-module module-null-sink sink_name=micfeed",
                "load-module module-remap-source master=micfeed.monitor source_name=microphone "
                "source_properties=device.description=Test-Microphone",
                "set-default-source microphone",
            ]
        lines.append("set-default-sink speakers")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        server_env = self.env()
        del server_env["PULSE_SERVER"]
        # Root is what CI runs as: the server warns about it in user mode and carries on.
        self.log = open(os.path.join(self.dir, "server.log"), "wb")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--log-target=stderr", "-F", script],
            env=server_env, stdout=self.log, stderr=self.log, start_new_session=True)
        _wait(lambda: self.process.poll() is not None or self.pactl_ok("info"), 15, "the sound server")
        if self.process.poll() is not None:
            raise AssertionError("pulseaudio ended: " + open(self.log.name).read())
        # A null sink renders in blocks of up to two seconds until a client asks for less; keep a
        # low-latency reader on each monitor so the server runs like a sound card.
        monitors = ["speakers.monitor"] + (["micfeed.monitor"] if self.microphone else [])
        for monitor in monitors:
            out = os.path.join(self.dir, monitor + ".keep")
            with open(out, "wb") as sink:
                self.keepers.append(subprocess.Popen(
                    ["parec", "-d", monitor, "--latency-msec=20", "--rate=8000", "--channels=1", "--raw"],
                    env=self.env(), stdout=sink, stderr=subprocess.DEVNULL))
            _wait(lambda out=out: os.path.getsize(out) > 0, 10, monitor + " to run")

    def stop(self):
        for p in self.players + self.keepers:
            if p.poll() is None:
                p.kill()
            p.wait()
        self.players, self.keepers = [], []
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def kill_server(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    # -- control -------------------------------------------------------------------------------
    def pactl_ok(self, *args):
        return subprocess.run(["pactl", *args], env=self.env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env(), check=True, capture_output=True,
                              text=True).stdout

    def module_index(self, name, argument_part=""):
        for line in self.pactl("list", "short", "modules").splitlines():
            fields = line.split("\t")
            if fields[1] == name and argument_part in (fields[2] if len(fields) > 2 else ""):
                return fields[0]
        raise AssertionError("no module " + name)

    def unplug_microphone(self):
        self.pactl("unload-module", self.module_index("module-remap-source", "microphone"))

    def play(self, wav, sink="speakers", program=None):
        """Plays a WAV file; `program` runs the player under another executable name (a copy)."""
        player = shutil.which("pacat")
        if program:
            path = os.path.join(self.dir, "bin-" + str(len(self.players)), program)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(player, path)
            player = path
        p = subprocess.Popen([player, "-p", "--file-format=wav", "-d", sink, "--latency-msec=20", wav],
                             env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.players.append(p)
        return p

    def wait_for_sink_inputs(self, count):
        _wait(lambda: len(self.pactl("list", "short", "sink-inputs").splitlines()) >= count, 10, "players")

    # -- fixtures ------------------------------------------------------------------------------
    def tone(self, name, seconds, freq=440, volume=0.5):
        path = os.path.join(self.dir, name)
        if freq:
            subprocess.run(["sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", path, "synth", str(seconds),
                            "sine", str(freq), "vol", str(volume)], check=True)
        else:
            subprocess.run(["sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", path, "trim", "0", str(seconds)],
                           check=True)
        return path

    def speech(self, name, text):
        path = os.path.join(self.dir, name)
        subprocess.run(["espeak-ng", "-w", path, text], check=True, stdout=subprocess.DEVNULL)
        return path


class Agent:
    """murlex-audio with its output read line by line on a thread, each line parsed once and timed
    on arrival (waiting on a long stream must not parse it over and over)."""

    def __init__(self, args, env, read=True, stdin_data=None):
        self.proc = subprocess.Popen([AGENT, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.lines = []  # (arrival, message)
        self.ended = False
        self.cond = threading.Condition()
        self.reader = None
        if stdin_data is not None:
            self.proc.stdin.write(stdin_data)
            self.proc.stdin.close()
        if read:
            self.start_reading()

    def start_reading(self):
        def run():
            try:
                for raw in self.proc.stdout:
                    arrived = time.monotonic()  # before parsing: benchmarks time the arrival
                    try:
                        message = json.loads(raw)
                    except ValueError:  # kept, so that a comparison shows it
                        message = {"unparsable line": raw.decode(errors="replace")}
                    with self.cond:
                        self.lines.append((arrived, message))
                        self.cond.notify_all()
            finally:
                with self.cond:
                    self.ended = True
                    self.cond.notify_all()
        self.reader = threading.Thread(target=run, daemon=True)
        self.reader.start()

    def messages(self):
        with self.cond:
            return [m for _, m in self.lines]

    def timed(self):
        with self.cond:
            return list(self.lines)

    def wait_for(self, predicate, timeout=10, what="a message"):
        deadline = time.monotonic() + scaled(timeout)
        seen = 0
        with self.cond:
            while True:
                for _, m in self.lines[seen:]:
                    if predicate(m):
                        return m
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    raise AssertionError("no %s in %r" % (what, [m for _, m in self.lines][-5:]))
                self.cond.wait(left)

    def wait_until(self, predicate, timeout=30, what="a condition"):
        """Waits until `predicate` holds for the whole list of messages so far."""
        deadline = time.monotonic() + scaled(timeout)
        with self.cond:
            while True:
                messages = [m for _, m in self.lines]
                if predicate(messages):
                    return messages
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    raise AssertionError("no %s in %r" % (what, messages[-5:]))
                self.cond.wait(left)

    def send(self, text):
        self.proc.stdin.write(text.encode() if isinstance(text, str) else text)
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def finish(self, timeout=20):
        """Waits for the end of the run; returns (exit code, every message)."""
        try:
            if not self.proc.stdin.closed:
                self.proc.stdin.close()
        except BrokenPipeError:
            pass
        code = self.proc.wait(scaled(timeout))
        if self.reader:
            self.reader.join(scaled(timeout))
        self.stderr = self.proc.stderr.read().decode(errors="replace")
        self._close_pipes()
        return code, self.messages()

    def _close_pipes(self):
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                pipe.close()
            except (BrokenPipeError, ValueError):
                pass

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.reader:
            self.reader.join(5)
        self._close_pipes()


def run_agent(args, env, stdin_data=b"", timeout=20):
    """One-shot command: (exit code, output lines as JSON values)."""
    p = subprocess.run([AGENT, *args], input=stdin_data, env=env, capture_output=True, timeout=scaled(timeout))
    return p.returncode, [json.loads(l) for l in p.stdout.decode().splitlines()]


def pcm_of(message):
    data = base64.b64decode(message["pcm"], validate=True)
    return struct.unpack("<%dh" % (len(data) // 2), data)


def rms(samples):
    return (sum(s * s for s in samples) / max(1, len(samples))) ** 0.5 / 32768.0


def sounding_windows(samples, size=1280, hole=16):
    """Windows of `size` samples cut from the stretches between holes (runs of at least `hole`
    exact zeros: what a sink renders while a starved player has nothing for it)."""
    windows, run, zeros = [], [], 0
    for s in list(samples) + [0] * hole:
        zeros = zeros + 1 if s == 0 else 0
        run.append(s)
        if zeros == hole:
            stretch = run[:-hole]
            windows += [stretch[i:i + size] for i in range(0, len(stretch) - size + 1, size)]
            run = []
        elif zeros > hole:
            run = []
    return windows


def tone_share(samples, freq, rate=16000):
    """Share of the signal's energy at one frequency (Goertzel), 0..1."""
    import math
    if not samples:
        return 0.0
    coeff = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    energy = sum(x * x for x in samples)
    return 0.0 if energy == 0 else 2 * power / (len(samples) * energy)
