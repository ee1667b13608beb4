#!/usr/bin/env python3
"""Desktop services on a real X server (Xvfb) and a private session bus, driven through
services_harness the way the host's native worker drives them.

Usage (under dbus-run-session): services_xvfb_test.py CASE HARNESS_DIR
"""
import base64
import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CASE, BIN = sys.argv[1], sys.argv[2]
HARNESS = os.path.join(BIN, "services_harness")
WATCHER = os.path.join(BIN, "fake_tray_watcher")
FILE_MANAGER = os.path.join(BIN, "fake_file_manager")
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(r)
    display = ":" + number.decode().strip()
    # The number comes once the server listens; on a loaded machine a client can still be turned
    # away for a moment, so the harness starts only once a client gets in.
    deadline = time.time() + 20
    while subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).returncode != 0:
        if time.time() > deadline:
            raise SystemExit("Xvfb on %s takes no clients" % display)
        time.sleep(0.1)
    return proc, display


class Harness:
    def __init__(self, env, cwd=None):
        self.proc = subprocess.Popen([HARNESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, cwd=cwd,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()
        self.other = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass

    def send(self, method, args=None):
        i = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": i, "method": method, "args": args}) + "\n")
        self.proc.stdin.flush()
        return i

    def _take(self, pred, timeout):
        for j, line in enumerate(self.other):
            if pred(line):
                return self.other.pop(j)
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                break
            if pred(line):
                return line
            self.other.append(line)
        return None

    def reply(self, i, timeout=30):
        return self._take(lambda l: l.get("id") == i, timeout)

    def call(self, method, args=None, timeout=30):
        return self.reply(self.send(method, args), timeout) or {"timeout": method}

    def event(self, pred, timeout=10):
        timeout *= max(1.0, float(os.environ.get("MURLEX_TEST_TIME_SCALE") or 1))
        return self._take(pred, timeout)

    def drain(self, seconds):
        time.sleep(seconds)
        while True:
            try:
                self.other.append(self.lines.get_nowait())
            except queue.Empty:
                return

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], env=ENV, capture_output=True, text=True, timeout=20)


def press_in_window(title, key):
    # Searching while other windows come and go can fail on its own: try again until it is there.
    deadline = time.time() + 20
    while time.time() < deadline:
        found = xdotool("search", "--name", "^" + title + "$")
        ids = found.stdout.split()
        if ids:
            xdotool("windowfocus", "--sync", ids[0])
            xdotool("key", "--window", "0", key)
            return True
        time.sleep(0.2)
    return False


# ---------------------------------------------------------------------------------------- cases

def case_message_dialog(h, tmp):
    i = h.send("dialog.message", {"title": "Delete meeting", "message": "Delete?", "detail": "It goes to the bin.",
                                  "buttons": ["Delete", "Cancel"], "cancelId": 1, "defaultId": 1})
    check(press_in_window("Delete meeting", "Escape"), "message dialog shown")
    check(h.reply(i) == {"id": i, "result": {"response": 1}}, "Escape answers the cancel button's index")

    i = h.send("dialog.message", {"title": "Pick one", "buttons": ["Delete", "Cancel"], "cancelId": 1, "defaultId": 0})
    press_in_window("Pick one", "Return")
    check(h.reply(i) == {"id": i, "result": {"response": 0}}, "Return answers the default button")

    # A cancel index outside the buttons: Escape does nothing, Return still chooses.
    i = h.send("dialog.message", {"title": "No escape", "buttons": ["A", "B"], "cancelId": 5, "defaultId": 1})
    press_in_window("No escape", "Escape")
    check(h.reply(i, timeout=2) is None, "Escape cannot dismiss a dialog without a valid cancel button")
    press_in_window("No escape", "Return")
    check(h.reply(i) == {"id": i, "result": {"response": 1}}, "then Return answers the default")

    i = h.send("dialog.message", {})
    press_in_window("Murlex", "Return")
    check(h.reply(i) == {"id": i, "result": {"response": 0}}, "no arguments: one OK button, response 0")


def case_file_dialog(h, tmp):
    folder = os.path.join(tmp, "Documents")
    os.mkdir(folder)
    i = h.send("dialog.save", {"title": "Save notes", "defaultPath": os.path.join(folder, "Meeting.md"),
                               "filters": [{"name": "Markdown", "extensions": ["md"]}]})
    check(press_in_window("Save notes", "Return"), "save dialog shown")
    r = h.reply(i)
    check(r and r.get("result") == {"canceled": False, "filePath": os.path.join(folder, "Meeting.md")},
          "save dialog proposes the name in the folder of defaultPath: %s" % r)

    i = h.send("dialog.open", {"title": "Open audio", "properties": ["multiSelections"]})
    press_in_window("Open audio", "Escape")
    r = h.reply(i)
    check(r and r.get("result") == {"canceled": True, "filePaths": []}, "cancelled open dialog: %s" % r)


def case_clipboard(h, tmp):
    check(h.call("shell.copyText", {"text": "Meeting \u4f1a\u8bae notes"})["result"] is True, "copyText answers true")
    read = subprocess.run([HARNESS, "--read-clipboard"], env=ENV, capture_output=True, text=True, timeout=20)
    check(read.stdout == "Meeting \u4f1a\u8bae notes", "another X client reads the copied text: %r" % read.stdout)
    check(h.call("shell.copyText", {"text": 5}) == {"id": 2, "error": "Missing text"}, "a number is Missing text")
    h.call("shell.copyText", {"text": ""})
    read = subprocess.run([HARNESS, "--read-clipboard"], env=ENV, capture_output=True, text=True, timeout=20)
    check(read.returncode == 0 and read.stdout == "", "an empty text replaces the clipboard's text")


def case_shortcut(h, tmp):
    check(h.call("shortcut.register", {"accelerator": "Alt+CommandOrControl+R"}).get("result") is True, "registered")
    r = h.call("shortcut.register", {"accelerator": "CmdOrCtrl+Alt+R"})
    check(r.get("error") == "Shortcut already registered: CmdOrCtrl+Alt+R", "the same shortcut again is refused")
    check(h.call("shortcut.register", {}).get("error") == "Missing argument", "no accelerator: Missing argument")
    check("error" in h.call("shortcut.register", {"accelerator": "Control+Nope"}), "unparsable accelerator fails")
    # Control+Alt+F1...F12 switch to a text console on the keyboard map: the server acts on the press
    # and no grab would ever fire. Refused by what the map says, not by a list of names.
    for accelerator in ["Control+Alt+F1", "Alt+CommandOrControl+F12"]:
        r = h.call("shortcut.register", {"accelerator": accelerator})
        check(r.get("error") == "Shortcut key is reserved by the system: " + accelerator, "%s refused: %s" % (accelerator, r))

    def next_shortcut():
        ev = h.event(lambda l: l.get("host") == "shortcut")
        return ev and ev.get("accelerator")

    # The answer comes once the grab is on the X server: a key pressed right after it is caught.
    # Every combination the settings' recorder can produce fires, Shift included (the keyboard
    # types "K" and "%" for the last two keys of the first Shift rows).
    presses = [("Alt+CommandOrControl+R", "ctrl+alt+r"), ("Alt+Shift+R", "alt+shift+r"),
               ("CmdOrCtrl+Shift+K", "ctrl+shift+k"), ("Control+Shift+5", "ctrl+shift+5"),
               ("Shift+F5", "shift+F5"), ("Control+Alt+Shift+F12", "ctrl+alt+shift+F12"),
               ("Command+K", "super+k"), ("Control+Plus", "ctrl+plus")]
    for accelerator, _ in presses[1:]:
        r = h.call("shortcut.register", {"accelerator": accelerator})
        check(r.get("result") is True, "%s registered: %s" % (accelerator, r))
    for accelerator, keys in presses:
        xdotool("key", keys)
        got = next_shortcut()
        check(got == accelerator, "%s pressed gives %s, as registered: %s" % (keys, accelerator, got))

    # A key with other modifiers than the shortcut's, a press that is not held, or a second
    # notification of one press: the next notification would not be the marker's.
    marker = ("Shift+F5", "shift+F5")
    for keys, what in [("ctrl+k", "Control+K does not fire Control+Shift+K"),
                       ("ctrl+shift+alt+k", "an extra Alt does not fire Control+Shift+K"),
                       ("shift+r", "Shift+R does not fire Alt+Shift+R")]:
        xdotool("key", keys)
        xdotool("key", marker[1])
        check(next_shortcut() == marker[0], what)
    xdotool("key", "ctrl+shift+k")
    xdotool("key", marker[1])
    check([next_shortcut(), next_shortcut()] == ["CmdOrCtrl+Shift+K", marker[0]], "one notification per press")
    # Caps Lock held does not change which shortcut it is.
    xdotool("key", "Caps_Lock")
    xdotool("key", "ctrl+shift+k")
    xdotool("key", "Caps_Lock")
    check(next_shortcut() == "CmdOrCtrl+Shift+K", "with Caps Lock on, the shortcut still fires")

    other = Harness(ENV)
    r = other.call("shortcut.register", {"accelerator": "Control+Alt+R"})
    r2 = other.call("shortcut.register", {"accelerator": "Control+Shift+K"})
    other.close()
    check(r.get("error") == "Shortcut is taken by another program: Control+Alt+R",
          "a shortcut another program holds is refused: %s" % r)
    check(r2.get("error") == "Shortcut is taken by another program: Control+Shift+K", "with Shift too: %s" % r2)
    check(h.call("shortcut.unregister", {"accelerator": "Control+Alt+R"}).get("result") is True, "unregistered")
    check(h.call("shortcut.unregister", {"accelerator": "Control+Shift+K"}).get("result") is True, "unregistered")
    for keys in ["ctrl+alt+r", "ctrl+shift+k"]:
        xdotool("key", keys)
        xdotool("key", marker[1])
        check(next_shortcut() == marker[0], "no notification once %s is unregistered" % keys)
    check(h.call("shortcut.register", {"accelerator": "CmdOrCtrl+Alt+R"}).get("result") is True, "free again")
    xdotool("key", "ctrl+alt+r")
    check(next_shortcut() == "CmdOrCtrl+Alt+R", "and fires with the new registration's text")

    # A new keyboard map: a shortcut whose key moved (Z on a German map is where Y was) is grabbed
    # where it now is; one whose key stayed goes on firing. Keys that trade places (Y/Z on German,
    # A/Q and Z/W on French) all keep firing, there and back again.
    swapped = ["Control+Alt+Z", "Control+Alt+Y", "Control+Alt+A", "Control+Alt+Q", "Control+Alt+W"]
    for accelerator in swapped:
        check(h.call("shortcut.register", {"accelerator": accelerator}).get("result") is True, "%s registered" % accelerator)

    def set_map(layout):
        subprocess.run(["setxkbmap", layout], env=ENV, check=True, timeout=20)
        # A request handled on the host's main loop after the new map was announced to it.
        h.call("shortcut.register", {"accelerator": "Control+Alt+Z"})

    def all_fire(where):
        for accelerator in swapped + ["CmdOrCtrl+Alt+R"]:
            xdotool("key", accelerator.replace("CmdOrCtrl", "ctrl").replace("Control", "ctrl").replace("Alt", "alt").lower())
            got = next_shortcut()
            check(got == accelerator, "%s: %s fires where its key now is: %s" % (where, accelerator, got))
        xdotool("key", marker[1])
        check(next_shortcut() == marker[0], "%s: a key the new map left in place still fires" % where)

    def states():
        h.drain(0)
        found = [l for l in h.other if l.get("host") == "shortcut.state"]
        h.other = [l for l in h.other if l.get("host") != "shortcut.state"]
        return found

    try:
        for layout in ["de", "us", "fr", "us"]:
            set_map(layout)
            all_fire(layout)
        check(states() == [], "keys that only moved are never reported as missing")
        # Through a map without Latin letters and back: released there, said so, and held again.
        for _ in range(2):
            set_map("ru")
            missing = h.event(lambda l: l.get("host") == "shortcut.state" and l.get("accelerator") == "CmdOrCtrl+Alt+R")
            check(missing == {"host": "shortcut.state", "accelerator": "CmdOrCtrl+Alt+R", "held": False,
                              "error": "Shortcut key is not on this keyboard: CmdOrCtrl+Alt+R"},
                  "a key the map lacks is reported: %s" % missing)
            set_map("us")
            back = h.event(lambda l: l.get("host") == "shortcut.state" and l.get("accelerator") == "CmdOrCtrl+Alt+R")
            check(back == {"host": "shortcut.state", "accelerator": "CmdOrCtrl+Alt+R", "held": True},
                  "and held again once a map has it: %s" % back)
            all_fire("us after ru")
            states()
        # A map with several layouts offers the key in any of them: nothing is missing with ru first.
        set_map("ru,us")
        check([l for l in states() if not l.get("held")] == [], "no shortcut is missing while one layout has its key")
        xdotool("key", "ctrl+alt+r")
        check(next_shortcut() == "CmdOrCtrl+Alt+R", "a key of the second layout fires")
    finally:
        subprocess.run(["setxkbmap", "us"], env=ENV, timeout=20)
    # A shortcut registered while the map lacks its key is taken, and held once the map has it.
    try:
        set_map("ru")
        states()
        check(h.call("shortcut.register", {"accelerator": "Control+Alt+J"}).get("result") is True,
              "a shortcut whose key this map lacks is registered")
        st = h.event(lambda l: l.get("host") == "shortcut.state" and l.get("accelerator") == "Control+Alt+J")
        check(st and st.get("held") is False, "and reported as not held: %s" % st)
        set_map("us")
        xdotool("key", "ctrl+alt+j")
        check(next_shortcut() == "Control+Alt+J", "it fires once the map has its key")
    finally:
        subprocess.run(["setxkbmap", "us"], env=ENV, timeout=20)


def line_reader(stream):
    """A readline with a time limit, so a missing answer fails the check instead of hanging."""
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(l) for l in stream], daemon=True).start()

    def read(timeout=20):
        try:
            return json.loads(lines.get(timeout=timeout))
        except (queue.Empty, ValueError):
            return None
    return read


def case_tray(h, tmp):
    watcher = subprocess.Popen([WATCHER, "--click", "Open"], stdout=subprocess.PIPE, text=True, env=ENV)
    read = line_reader(watcher.stdout)
    try:
        check(read() == {"watching": True}, "fake watcher on the session bus")
        r = h.call("tray.set", {"title": "Murlex", "tooltip": "Recording", "items": [
            {"label": "Open", "id": "open"}, {"type": "separator"},
            {"label": "More", "items": [{"label": "Quit"}]},
            {"label": "Mute", "checked": True, "enabled": False}]})
        check(r.get("result") is True, "tray.set answers true")
        seen = read() or {"registered": None, "layout": {"children": []}}
        check(seen["registered"] == {"id": "murlex", "title": "Murlex"}, "item 'murlex' registered with its title")
        items = seen["layout"]["children"] + [{}] * 4
        check([c.get("label", c.get("type")) for c in items[:4]] == ["Open", "separator", "More", "Mute"], "menu order")
        check(items[2].get("children", [{}])[0].get("label") == "Quit", "submenu holds Quit")
        check(items[3].get("toggle-type") == "checkmark" and items[3].get("toggle-state") == 1
              and items[3].get("enabled") is False, "checked, greyed-out check item")
        ev = h.event(lambda l: l.get("host") == "tray.click")
        check(ev == {"host": "tray.click", "id": "open"}, "clicking Open gives tray.click: %s" % ev)
        check(h.call("tray.set", {"visible": False}).get("result") is True, "hidden")
        check(h.call("tray.set", {"visible": False}).get("result") is True, "hiding again answers true")
    finally:
        watcher.kill()


class CountingHandler(http.server.BaseHTTPRequestHandler):
    hits = []

    def do_GET(self):
        CountingHandler.hits.append(self.path)
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


def case_print(h, tmp):
    server = http.server.HTTPServer(("127.0.0.1", 0), CountingHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    docs = os.path.join(tmp, "export")
    other = os.path.join(tmp, "private")
    os.makedirs(docs)
    os.makedirs(other)
    # Stylesheets that add text show in the PDF whether a file: resource loaded.
    with open(os.path.join(docs, "beside.css"), "w") as f:
        f.write('h2::after { content: "Beside the document"; }')
    with open(os.path.join(other, "secret.css"), "w") as f:
        f.write('h3::after { content: "Private elsewhere"; }')
    doc = os.path.join(docs, "notes.html")
    with open(doc, "w") as f:
        f.write("""<html><head><meta http-equiv="refresh" content="0;url=file://%s/secret.css">
<link rel="stylesheet" href="http://127.0.0.1:%d/style.css">
<link rel="stylesheet" href="beside.css"><link rel="stylesheet" href="file://%s/secret.css"></head>
<body style="background:#fde">
<h1>Weekly sync</h1><p id="p">Printed as written</p><h2></h2><h3></h3>
<img src="http://127.0.0.1:%d/img.png"><img src="https://127.0.0.1:%d/img2.png">
<iframe src="http://127.0.0.1:%d/frame"></iframe>
<script>document.getElementById("p").textContent = "Changed by a script";</script>
<a href="http://127.0.0.1:%d/link">link</a></body></html>""" % (other, port, other, port, port, port, port))

    r = h.call("window.printPDF", {"path": doc}, timeout=70)
    check("result" in r, "printPDF answers a value: %s" % str(r)[:200])
    pdf = base64.b64decode(r.get("result", ""))
    check(pdf.startswith(b"%PDF-"), "the value is a PDF")
    path = os.path.join(tmp, "out.pdf")
    with open(path, "wb") as f:
        f.write(pdf)
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    check("595 x 842 pts (A4)" in info, "A4 pages")
    text = subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True).stdout
    check("Weekly sync" in text and "Printed as written" in text, "the document's text is printed")
    check("Changed by a script" not in text, "scripts do not run")
    check("Beside the document" in text, "a file beside the document loads")
    check("Private elsewhere" not in text, "a file outside the document's folder does not load")
    time.sleep(0.5)
    check(CountingHandler.hits == [], "no http request left the print view: %s" % CountingHandler.hits)
    server.shutdown()

    r2 = h.call("window.printPDF", {"path": doc}, timeout=70)
    check("result" in r2, "a second print works too")

    # The next document, in another folder, is printed in the same view: nothing of the one
    # before shows, and the folder of the one before is closed to it.
    second = os.path.join(tmp, "second")
    os.makedirs(second)
    doc_b = os.path.join(second, "b.html")
    with open(doc_b, "w") as f:
        f.write('<html><head><link rel="stylesheet" href="file://%s/beside.css"></head>'
                '<body><p>Only the second</p><h2></h2></body></html>' % docs)

    def printed_text(name, document):
        r = h.call("window.printPDF", {"path": document}, timeout=70)
        if "result" not in r:
            return None, r
        out = os.path.join(tmp, name)
        with open(out, "wb") as f:
            f.write(base64.b64decode(r["result"]))
        return subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True).stdout, r

    text_b, r = printed_text("b.pdf", doc_b)
    check(text_b is not None and "Only the second" in text_b, "the next document prints: %s" % str(r)[:200])
    check(text_b is not None and not any(t in text_b for t in ("Weekly sync", "Printed as written", "Beside the document")),
          "nothing of the document before shows in the next: %r" % text_b)

    # The kept print view's web process is killed between prints: the next print still works, in
    # a new view, and so does the one after.
    pids = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % entry) as f:
                comm = f.read().strip()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == h.proc.pid and comm.startswith("WebKitWebProces"):
            pids.append(int(entry))
    check(pids != [], "the print view keeps a web process between prints")
    for pid in pids:
        os.kill(pid, 9)
    text_c, r = printed_text("c.pdf", doc)
    check(text_c is not None and "Weekly sync" in text_c and "Only the second" not in text_c,
          "the print after the kill prints its document: %s %r" % (str(r)[:200], text_c))
    text_d, r = printed_text("d.pdf", doc_b)
    check(text_d is not None and "Only the second" in text_d and "Weekly sync" not in text_d,
          "the print after that prints its own document: %s %r" % (str(r)[:200], text_d))
    check(h.call("window.printPDF", {"path": docs}).get("error") == "Missing print document", "a folder")
    check(h.call("window.printPDF", {}).get("error") == "Missing print file", "no path")
    check(h.call("window.printPDF", {"path": os.path.join(docs, "none.html")}).get("error") == "Missing print document",
          "a missing file")
    left = [n for n in os.listdir(ENV["TMPDIR"])]
    check(left == [], "nothing left in the temporary folder: %s" % left)


PNG = base64.b64encode(bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360f8cf00000301010018dd8db00000000049454e44ae426082")).decode()


def case_note_image(h, tmp):
    h.call("harness.noteReplies", {"m1/ok.png": {"type": "image/png", "base64": PNG},
                                   "m1/bad.png": {"type": "image/svg+xml", "base64": PNG},
                                   "m1/err.png": {"error": "not found"}})
    page = """<html><body><script>
var results = {};
function done(name, ok) { results[name] = ok; if (Object.keys(results).length === 5)
  document.title = JSON.stringify(results); }
[["ok", "murlex-note://m1/ok.png"], ["local", "murlex-note://localhost/m1/ok.png"],
 ["bad", "murlex-note://m1/bad.png"], ["err", "murlex-note://m1/err.png"],
 ["dots", "murlex-note://localhost/m1/..%2Fok.png"]].forEach(function (c) {
  var img = new Image();
  img.onload = function () { done(c[0], img.naturalWidth === 1); };
  img.onerror = function () { done(c[0], false); };
  img.src = c[1];
});
</script></body></html>"""
    h.call("harness.page", {"html": page, "base": "murlex-note://localhost/"})
    ev = h.event(lambda l: "title" in l and l["title"].startswith("{"), timeout=20)
    results = json.loads(ev["title"]) if ev else {}
    check(results == {"ok": True, "local": True, "bad": False, "err": False, "dots": False},
          "images load through the scheme, failures fire onerror: %s" % results)
    h.drain(0.5)
    asked = [l["payload"] for l in h.other if l.get("control") == "host.note-image"]
    check({"meeting_id": "m1", "filename": "ok.png"} in asked, "host.note-image asked with meeting and file name")
    check(all(".." not in p["filename"] for p in asked), "a name with '..' never reaches the control service")


def case_asset(h, tmp):
    import urllib.error
    import urllib.request
    import wave
    audio = os.path.join(tmp, "rec a-1.wav")
    with wave.open(audio, "wb") as w:  # 3 s of a 440 Hz tone, 16 kHz mono
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        import math
        import struct
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 16000)))
                               for i in range(48000)))
    size = os.path.getsize(audio)
    r = h.call("file.url", {"path": "rec a-1.wav"})
    url = r.get("result", "")
    encoded = "".join(c if c.isalnum() else "%%%02X" % ord(c) for c in audio)
    check(url.startswith("http://127.0.0.1:") and url.endswith("/" + encoded),
          "a relative path gives the loopback address of the absolute path: %s" % url)
    check(h.call("file.url", {"path": tmp}).get("error") == "Expected audio file", "a folder is refused")
    check(h.call("file.url", {"path": tmp + "/none.wav"}).get("error") == "Expected audio file", "a missing file")

    def get(address, range_header=None):
        req = urllib.request.Request(address, headers={"Range": range_header} if range_header else {})
        try:
            with urllib.request.urlopen(req, timeout=10) as resp:
                return resp.status, resp.headers.get("Content-Range"), resp.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers.get("Content-Range"), b""
        except (urllib.error.URLError, OSError) as e:
            return 0, str(e), b""

    with open(audio, "rb") as f:
        data = f.read()
    status, crange, body = get(url, "bytes=100-199")
    check((status, crange, body) == (206, "bytes 100-199/%d" % size, data[100:200]), "a Range request gets 206")
    status, crange, body = get(url, "bytes=%d-" % (size - 10))
    check((status, body) == (206, data[-10:]), "an open range runs to the end")
    status, crange, body = get(url)
    check((status, body) == (200, data), "no Range: the whole file")
    check(get(url, "bytes=%d-" % size)[0] == 416, "a range past the end is not satisfiable")
    base, _, _ = url.rpartition("/")
    other = os.path.join(tmp, "other.wav")
    shutil.copy(audio, other)
    check(get(base + "/" + "".join(c if c.isalnum() else "%%%02X" % ord(c) for c in other))[0] == 404,
          "a file never given out by file.url is not served")
    port_and_token = base.split("/")
    check(get("/".join(port_and_token[:3]) + "/" + "0" * 32 + "/" + encoded)[0] == 404, "a wrong token is refused")

    # Other local programs holding connections open, idle or with a head that never ends (and no
    # token), cannot make the player's requests wait; past a cap the oldest waiting one is dropped.
    import socket
    loopback, port = base.split("/")[2].split(":")
    held = []
    for i in range(40):
        s = socket.create_connection((loopback, int(port)))
        if i % 2:
            s.sendall(("GET /%s/x HTTP/1.1\r\nHost: x\r\n" % ("0" * 32)).encode())
        held.append(s)
    status, _, body = get(url, "bytes=0-99")
    check((status, body) == (206, data[:100]), "served while 40 idle or tokenless connections are open (%s)" % status)
    for i in range(40):
        held.append(socket.create_connection((loopback, int(port))))
    held[0].settimeout(20)
    try:
        dropped = held[0].recv(1) == b""
    except OSError:
        dropped = True
    check(dropped, "with 80 connections waiting for a head, the oldest is dropped")
    status, _, body = get(url, "bytes=0-99")
    check((status, body) == (206, data[:100]), "and the player is still served")
    for s in held:
        s.close()

    # The webview's media player streams and seeks it.
    page = """<html><body><script>
var a = new Audio(), log = [];
a.onloadedmetadata = function () { log.push("duration " + Math.round(a.duration)); a.currentTime = 2.5; };
a.onseeked = function () { log.push("seeked " + a.currentTime); document.title = JSON.stringify(log); };
a.onerror = function () { log.push("error " + (a.error && a.error.code)); document.title = JSON.stringify(log); };
a.src = URL;
</script></body></html>""".replace("URL", json.dumps(url))
    h.call("harness.page", {"html": page, "base": "murlex-app://localhost/"})
    ev = h.event(lambda l: "title" in l and l["title"].startswith("["), timeout=20)
    out = json.loads(ev["title"]) if ev else []
    check(out == ["duration 3", "seeked 2.5"], "an <audio> element plays and seeks the address: %s" % out)


def case_shell(h, tmp):
    # Private default handlers: every open is recorded instead of starting a real program.
    data, config, record = os.path.join(tmp, "data"), os.path.join(tmp, "config"), os.path.join(tmp, "opened.txt")
    os.makedirs(os.path.join(data, "applications"))
    os.makedirs(config)
    recorder = os.path.join(tmp, "record.py")
    with open(recorder, "w") as f:
        f.write("import sys\nopen(%r, 'a').write(sys.argv[1] + '\\n')\n" % record)
    with open(os.path.join(data, "applications", "murlex-test-open.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Record\nExec=%s %s %%u\n"
                "MimeType=text/plain;inode/directory;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                % (sys.executable, recorder))
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ntext/plain=murlex-test-open.desktop\n"
                "inode/directory=murlex-test-open.desktop\nx-scheme-handler/https=murlex-test-open.desktop\n"
                "x-scheme-handler/mailto=murlex-test-open.desktop\n")
    note = os.path.join(tmp, "a note.txt")
    with open(note, "w") as f:
        f.write("hello")
    h.close()
    env = dict(ENV, XDG_DATA_HOME=data, XDG_CONFIG_HOME=config, XDG_DATA_DIRS=data)
    h = Harness(env, cwd=tmp)

    def opened(count):
        deadline = time.time() + 10
        while time.time() < deadline:
            if os.path.exists(record) and len(open(record).read().splitlines()) >= count:
                return open(record).read().splitlines()
            time.sleep(0.1)
        return open(record).read().splitlines() if os.path.exists(record) else []

    check(h.call("shell.openExternal", {"url": "HTTPS://Example.COM"}).get("result") is True, "https opens")
    check(opened(1)[-1:] == ["https://example.com/"], "the normalised URL reaches the default handler")
    check(h.call("shell.openExternal", {"url": "mailto:a@example.com"}).get("result") is True, "mailto opens")
    check(opened(2)[-1:] == ["mailto:a@example.com"], "mailto reaches its handler")
    for url, err in [("file:///etc/passwd", "Unsupported URL"), ("data:text/plain,x", "Unsupported URL"),
                     ("ms-settings:privacy-microphone", "Windows could not open this item")]:
        check(h.call("shell.openExternal", {"url": url}).get("error") == err, "%s: %s" % (url, err))
    check("error" in h.call("shell.openExternal", {"url": "example.com"}), "no scheme: the parser's error")
    check(h.call("shell.openExternal", {}).get("error") == "Missing argument", "missing url")

    check(h.call("shell.openPath", {"path": note}).get("result") is True, "openPath opens the file")
    check(opened(3)[-1:] == [note], "with its default program: %s" % opened(3))
    check(h.call("shell.openPath", {"path": "notes/a.txt"}).get("error") == "Expected absolute path", "relative")
    check(h.call("shell.openPath", {"path": tmp + "/none.txt"}).get("error") == "Windows could not open this item",
          "a missing file is a failure, not a success")
    check(h.call("shell.openPath", {"path": "/a\u0000b"}).get("error") == "Invalid path or URL", "NUL")

    # No file manager on this bus: the folder opens instead.
    check(h.call("shell.showItem", {"path": note}).get("result") is True, "showItem falls back to the folder")
    check(opened(4)[-1:] == [tmp], "the parent folder is opened: %s" % opened(4))
    check("error" in h.call("shell.showItem", {"path": tmp + "/none.txt"}), "showItem of a missing file fails")

    # With a file manager on the bus, the item is shown selected in its folder.
    manager = subprocess.Popen([FILE_MANAGER], stdout=subprocess.PIPE, text=True, env=ENV)
    read = line_reader(manager.stdout)
    try:
        check(read() == {"owned": True}, "fake file manager on the session bus")
        check(h.call("shell.showItem", {"path": note}).get("result") is True, "showItem answers true")
        shown = read()
        check(shown == {"ShowItems": ["file://" + note.replace(" ", "%20")]}, "ShowItems names the file: %s" % shown)
        check(len(opened(4)) == 4, "and no folder is opened besides")
    finally:
        manager.kill()
    h.close()
    return None


CASES = {"message_dialog": case_message_dialog, "file_dialog": case_file_dialog, "clipboard": case_clipboard,
         "shortcut": case_shortcut, "tray": case_tray, "print": case_print, "note_image": case_note_image,
         "asset": case_asset, "shell": case_shell}

if __name__ == "__main__":
    tmp = tempfile.mkdtemp(prefix="murlex-services-")
    private_tmp = os.path.join(tmp, "tmp")
    os.mkdir(private_tmp)
    xvfb, display = start_xvfb()
    ENV = dict(os.environ, DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1", TMPDIR=private_tmp)
    work = os.path.join(tmp, "work")
    os.mkdir(work)
    h = Harness(ENV, cwd=work)
    try:
        CASES[CASE](h, work)
    finally:
        h.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
