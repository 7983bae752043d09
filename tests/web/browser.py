"""Headless Chromium driven through its DevTools protocol, with nothing but
Python's own library: a browser process of the test's own (ended by its
process id), one page, and the few commands the web page's tests need."""
import base64
import json
import os
import re
import signal
import socket
import struct
import subprocess
import time


class Browser:
    def __init__(self, profile):
        """`profile`: a folder of the test's own, whose parent takes the browser's scratch files."""
        self.process = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--autoplay-policy=no-user-gesture-required", "--use-fake-device-for-media-stream",
             "--remote-debugging-port=0", "--user-data-dir=" + profile, "--window-size=1000,1400",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True,
            # Its scratch files stay in the test's folder, even when it is killed.
            env=dict(os.environ, TMPDIR=os.path.dirname(profile)))
        address = None
        deadline = time.monotonic() + 60
        while address is None and time.monotonic() < deadline:
            line = self.process.stderr.readline().decode(errors="replace")
            if not line and self.process.poll() is not None:
                raise RuntimeError("chromium ended before it listened")
            found = re.search(r"DevTools listening on (ws://\S+)", line)
            address = found.group(1) if found else None
        if address is None:
            raise RuntimeError("chromium did not say where it listens")
        self.socket = _WebSocket(address)
        self.next_id = 0
        self.console = []
        target = self.command("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.command("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "DOM"):
            self.command(domain + ".enable", session=True)

    def close(self):
        self.socket.connection.close()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.process.stderr.close()

    def command(self, method, session=False, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.receive())
            if reply.get("method") == "Runtime.consoleAPICalled":
                self.console.append(" ".join(str(a.get("value", "")) for a in reply["params"]["args"]))
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})

    def open(self, url):
        self.command("Page.navigate", session=True, url=url)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (a promise awaited)."""
        result = self.command("Runtime.evaluate", session=True, expression=expression, awaitPromise=True,
                              returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError("waited %d s for %s" % (seconds, expression))

    def click(self, selector):
        """A real click at the middle of the element."""
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.command("Input.dispatchMouseEvent", session=True, type=kind, x=box[0], y=box[1],
                         button="left", clickCount=1)

    def press(self, selector, key, times=1):
        """Key presses on the element, focused as a user's Tab would."""
        self.evaluate("document.querySelector(%s).focus()" % json.dumps(selector))
        codes = {"ArrowRight": 39, "ArrowLeft": 37}
        for _ in range(times):
            for kind in ("rawKeyDown", "keyUp"):
                self.command("Input.dispatchKeyEvent", session=True, type=kind, key=key, code=key,
                             windowsVirtualKeyCode=codes[key])

    def choose_file(self, selector, path):
        document = self.command("DOM.getDocument", session=True)["root"]["nodeId"]
        node = self.command("DOM.querySelector", session=True, nodeId=document, selector=selector)["nodeId"]
        self.command("DOM.setFileInputFiles", session=True, nodeId=node, files=[path])

    def drop_file(self, selector, path):
        """A file dragged onto the element and dropped, as from a file manager."""
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        data = {"items": [], "files": [path], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.command("Input.dispatchDragEvent", session=True, type=kind, x=box[0], y=box[1], data=data)

    def screenshot(self):
        return base64.b64decode(self.command("Page.captureScreenshot", session=True, format="png")["data"])


class _WebSocket:
    """Just enough of RFC 6455 for one client: text frames, masked out."""

    def __init__(self, url):
        host, port, path = re.match(r"ws://([^:/]+):(\d+)(/.*)", url).groups()
        self.connection = socket.create_connection((host, int(port)), timeout=120)
        key = base64.b64encode(os.urandom(16)).decode()
        self.connection.sendall(("GET %s HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        response = b""
        while b"\r\n\r\n" not in response:
            response += self.connection.recv(4096)
        if b" 101 " not in response.split(b"\r\n")[0]:
            raise RuntimeError("no websocket: %r" % response[:80])
        self.buffer = response.split(b"\r\n\r\n", 1)[1]

    def send(self, text):
        payload = text.encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        self.connection.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _take(self, count):
        while len(self.buffer) < count:
            chunk = self.connection.recv(1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed the connection")
            self.buffer += chunk
        taken, self.buffer = self.buffer[:count], self.buffer[count:]
        return taken

    def receive(self):
        message = b""
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._take(8))[0]
            message += self._take(length)
            if first & 0x80:
                return message.decode()
