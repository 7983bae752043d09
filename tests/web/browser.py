"""Headless browsers driven as a user drives them, for the web page's tests:
Chromium through its DevTools protocol and Firefox ESR through WebDriver
BiDi, both over Debian's python3-websocket. Each is a process of the test's
own (ended by its process id) with a profile and scratch files in the
test's folder, one page, and the same few commands: open, evaluate, wait,
click, press keys, choose or drop a file, screenshot, and the console's
lines."""
import base64
import json
import os
import re
import shutil
import signal
import subprocess
import time

import websocket


def _listening(process, pattern, name):
    """The address the browser says it listens on, from its error output."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        line = process.stderr.readline().decode(errors="replace")
        if not line and process.poll() is not None:
            raise RuntimeError(name + " ended before it listened")
        found = re.search(pattern, line)
        if found:
            return found.group(1)
    raise RuntimeError(name + " did not say where it listens")


def _scratch(folder):
    """Where a browser keeps caches and settings outside its profile."""
    return {name: os.path.join(folder, name.lower()) for name in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME")}


class _Browser:
    """What both protocols share: the process, the socket, the commands."""

    def __init__(self, command, profile, pattern, name, env=None):
        self.process = subprocess.Popen(
            command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True,
            # Its scratch files and caches stay in the test's folder, even
            # when it is killed.
            env=dict(os.environ, TMPDIR=os.path.dirname(profile), **_scratch(os.path.dirname(profile)),
                     **(env or {})))
        try:
            self.socket = websocket.create_connection(self.address(_listening(self.process, pattern, name)),
                                                      timeout=int(os.environ.get("VESK_BROWSER_TIMEOUT", "180")), suppress_origin=True)
        except Exception:
            self.close()
            raise
        self.next_id = 0
        self.console = []

    def address(self, listening):
        return listening

    def close(self):
        if getattr(self, "socket", None) is not None:
            self.socket.close()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.process.stderr.close()

    def send(self, message):
        """Sends a command and returns its reply, keeping the events that come first."""
        self.next_id += 1
        message["id"] = self.next_id
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            self.event(reply)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s %s" % (message["method"], reply["error"], reply.get("message", "")))
                return reply.get("result", {})

    def wait_for(self, expression, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError("waited %d s for %s" % (seconds, expression))

    def middle(self, selector):
        # Scrolled into view first, as a user would before clicking.
        return self.evaluate("(() => { const e = document.querySelector(%s); e.scrollIntoView({block: 'center'});"
                             " const r = e.getBoundingClientRect();"
                             " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()"
                             % json.dumps(selector))

    def drop_file(self, selector, path):
        """A file dropped on the element. Neither protocol drags files into
        the page alike, so the drop event carries the file's bytes as a
        file manager's drop would."""
        with open(path, "rb") as f:
            content = base64.b64encode(f.read()).decode()
        self.evaluate("(() => { const bytes = Uint8Array.from(atob(%s), (c) => c.charCodeAt(0));"
                      " const data = new DataTransfer(); data.items.add(new File([bytes], %s));"
                      " const target = document.querySelector(%s);"
                      " for (const type of ['dragenter', 'dragover', 'drop'])"
                      "   target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true,"
                      "                                             dataTransfer: data}));"
                      " return true; })()" % (json.dumps(content), json.dumps(os.path.basename(path)),
                                              json.dumps(selector)))


class Chromium(_Browser):
    name = "chromium"
    # Headless, it plays to a sink of its own; Firefox needs a sound device.
    plays_live = True
    # Its audio thread computes subnormal numbers as the render does.
    flushes_subnormals = False

    def __init__(self, profile, width=1000, height=1400, mobile=False):
        super().__init__(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--autoplay-policy=no-user-gesture-required", "--remote-debugging-port=0",
             "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height), "about:blank"],
            profile, r"DevTools listening on (ws://\S+)", "chromium")
        target = self.send({"method": "Target.createTarget", "params": {"url": "about:blank"}})["targetId"]
        self.session = self.send({"method": "Target.attachToTarget",
                                  "params": {"targetId": target, "flatten": True}})["sessionId"]
        for domain in ("Page", "Runtime", "DOM"):
            self.command(domain + ".enable")
        if mobile:
            self.command("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=2,
                         mobile=True)

    def event(self, reply):
        if reply.get("method") == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(a.get("value", "")) for a in reply["params"]["args"]))

    def command(self, method, **params):
        return self.send({"method": method, "params": params, "sessionId": self.session})

    def open(self, url):
        self.command("Page.navigate", url=url)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (a promise awaited)."""
        result = self.command("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def click(self, selector):
        """A real click at the middle of the element."""
        x, y = self.middle(selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.command("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    KEYS = {"ArrowRight": (39, "ArrowRight"), "ArrowLeft": (37, "ArrowLeft"), "PageDown": (34, "PageDown"),
            " ": (32, "Space"), "Enter": (13, "Enter")}

    def key(self, selector, key, down):
        """One key pressed or let go on the element, focused as a user's Tab would."""
        self.evaluate("document.querySelector(%s).focus()" % json.dumps(selector))
        code, name = self.KEYS[key]
        text = {"text": key} if key in (" ", "Enter") and down else {}
        self.command("Input.dispatchKeyEvent", type="keyDown" if down else "keyUp", key=key, code=name,
                     windowsVirtualKeyCode=code, **(text if key == " " else {}))

    def press(self, selector, key, times=1):
        for _ in range(times):
            self.key(selector, key, True)
            self.key(selector, key, False)

    def choose_file(self, selector, path):
        document = self.command("DOM.getDocument")["root"]["nodeId"]
        node = self.command("DOM.querySelector", nodeId=document, selector=selector)["nodeId"]
        self.command("DOM.setFileInputFiles", nodeId=node, files=[path])

    def screenshot(self):
        return base64.b64decode(self.command("Page.captureScreenshot", format="png", captureBeyondViewport=True)["data"])


class Firefox(_Browser):
    name = "firefox"
    plays_live = False
    # Its audio thread flushes subnormal numbers to zero, in WebAssembly too.
    flushes_subnormals = True

    def __init__(self, profile, width=1000, height=1400):
        os.makedirs(profile, exist_ok=True)
        with open(os.path.join(profile, "user.js"), "w") as f:
            # Audio plays without a gesture, as the Chromium tests have it.
            f.write('user_pref("media.autoplay.default", 0);\n'
                    'user_pref("media.autoplay.blocking_policy", 0);\n'
                    'user_pref("media.autoplay.block-webaudio", false);\n'
                    # bench/web_cost.py times rounds of some 20 ms: a clock
                    # coarsened to the millisecond would round them by 5%.
                    'user_pref("privacy.reduceTimerPrecision", false);\n')
        super().__init__(
            [shutil.which("firefox-esr") or "firefox", "--headless", "--no-remote", "--profile", profile,
             "--remote-debugging-port=0", "--width=%d" % width, "--height=%d" % height],
            profile, r"WebDriver BiDi listening on (ws://\S+)", "firefox", env={"MOZ_CRASHREPORTER_DISABLE": "1"})
        self.send({"method": "session.new", "params": {"capabilities": {}}})
        self.send({"method": "session.subscribe", "params": {"events": ["log.entryAdded"]}})
        self.context = self.send({"method": "browsingContext.getTree", "params": {}})["contexts"][0]["context"]

    def address(self, listening):
        return listening.rstrip("/") + "/session"

    def event(self, reply):
        if reply.get("method") == "log.entryAdded" and reply["params"].get("type") == "console":
            self.console.append(reply["params"].get("text", ""))

    def command(self, method, **params):
        return self.send({"method": method, "params": params})

    def open(self, url):
        self.command("browsingContext.navigate", context=self.context, url=url, wait="none")

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (a promise awaited)."""
        result = self.command("script.evaluate", expression="(async () => JSON.stringify(await (%s)))()" % expression,
                              target={"context": self.context}, awaitPromise=True)
        if result.get("type") == "exception":
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def click(self, selector):
        x, y = self.middle(selector)
        self.command("input.performActions", context=self.context, actions=[
            {"type": "pointer", "id": "mouse", "actions": [
                {"type": "pointerMove", "x": x, "y": y}, {"type": "pointerDown", "button": 0},
                {"type": "pointerUp", "button": 0}]}])

    KEYS = {"ArrowRight": "\uE014", "ArrowLeft": "\uE012", "PageDown": "\uE00F", " ": " ", "Enter": "\uE007"}

    def key(self, selector, key, down):
        self.evaluate("document.querySelector(%s).focus()" % json.dumps(selector))
        self.command("input.performActions", context=self.context, actions=[
            {"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown" if down else "keyUp", "value": self.KEYS[key]}]}])

    def press(self, selector, key, times=1):
        self.evaluate("document.querySelector(%s).focus()" % json.dumps(selector))
        strokes = []
        for _ in range(times):
            strokes += [{"type": "keyDown", "value": self.KEYS[key]}, {"type": "keyUp", "value": self.KEYS[key]}]
        self.command("input.performActions", context=self.context,
                     actions=[{"type": "key", "id": "keyboard", "actions": strokes}])

    def choose_file(self, selector, path):
        node = self.command("script.evaluate", expression="document.querySelector(%s)" % json.dumps(selector),
                            target={"context": self.context}, awaitPromise=False)["result"]
        self.command("input.setFiles", context=self.context, element={"sharedId": node["sharedId"]}, files=[path])

    def screenshot(self):
        return base64.b64decode(self.command("browsingContext.captureScreenshot", context=self.context,
                                             origin="document")["data"])


BROWSERS = (Chromium, Firefox)
