#!/usr/bin/python3
"""Writes the speech benchmarks' audio: about a minute of varied espeak-ng speech with pauses,
repeated to `seconds` (default 600), as raw 16 kHz mono 16-bit little-endian samples.

    speech_bench_audio.py OUT.raw [seconds]
"""
import os
import struct
import subprocess
import sys
import tempfile

SENTENCES = [
    ("en", 160, "Good morning everyone, thanks for joining the weekly planning meeting."),
    ("en-us", 140, "Let us start with the status of the release that is planned for next month."),
    ("en", 175, "The build is green, the installer is signed, and the notes are almost done."),
    ("en-gb", 150, "We still need a decision on the pricing page and on the onboarding flow."),
    ("de", 150, "Die Zahlen aus dem letzten Quartal sehen deutlich besser aus als erwartet."),
    ("fr", 150, "Nous devons encore valider le calendrier avec l'équipe commerciale."),
    ("en", 130, "Can everyone please send me their updates before Thursday afternoon?"),
    ("es", 160, "El cliente pidió una demostración del producto para la próxima semana."),
    ("en-us", 185, "I think we should move the design review to Friday so that marketing can join."),
    ("en", 150, "Any other business? If not, let us wrap up and meet again next Monday."),
]
PAUSES = [0.4, 1.2, 0.3, 2.5, 0.6, 0.8, 1.5, 0.35, 3.0, 0.9]


def spoken(voice, speed, text, workdir):
    wav, raw = os.path.join(workdir, "s.wav"), os.path.join(workdir, "s.raw")
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", wav, text], check=True)
    subprocess.run(["sox", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                    "-t", "raw", raw], check=True)
    with open(raw, "rb") as f:
        return f.read()


def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
    with tempfile.TemporaryDirectory() as workdir:
        minute = b""
        for (voice, speed, text), pause in zip(SENTENCES, PAUSES):
            minute += spoken(voice, speed, text, workdir) + b"\0\0" * int(pause * 16000)
    total = int(seconds * 16000) * 2
    data = (minute * (total // len(minute) + 1))[:total]
    with open(out, "wb") as f:
        f.write(data)
    print("wrote %s: %.1f s of speech audio (a %.1f s passage repeated)"
          % (out, len(data) / 32000, len(minute) / 32000))


if __name__ == "__main__":
    main()
