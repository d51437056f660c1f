"""Loopback HTTPS file server for the update tests.

Usage: https_server.py ROOT CERT KEY. Prints its HTTPS port and the port of a plain HTTP
twin on the first line of standard output. Both serve ROOT/<path>; a missing file is a 404
HTML page. Files beside a served path steer its answer:
  <path>.redirect  302 to the file's text, "{port}" and "{http_port}" replaced by the ports
  <path>.hang      reads the request, answers nothing for that many seconds
  <path>.stall     sends the head and that many body bytes, then nothing for 60 s
  <path>.trickle   "S [N]": sends the head, then the body N bytes (default 1) at a time,
                   S seconds apart
  <path>.cut       sends the head (full length) and that many body bytes, then closes
The User-Agent of the last request is written to ROOT/.user-agent.
"""
import http.server
import os
import ssl
import sys
import threading
import time

ROOT, CERT, KEY = sys.argv[1:4]


def control(local, ext):
    try:
        with open(local + ext, "rb") as f:
            return f.read().decode()
    except OSError:
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(ROOT, ".user-agent"), "w") as f:
            f.write(self.headers.get("User-Agent", ""))
        local = os.path.join(ROOT, self.path.split("?", 1)[0].lstrip("/"))

        target = control(local, ".redirect")
        if target is not None:
            self.send_response(302)
            location = target.replace("{port}", str(PORT)).replace("{http_port}", str(HTTP_PORT))
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        hang = control(local, ".hang")
        if hang is not None:
            time.sleep(float(hang))
            return
        try:
            with open(local, "rb") as f:
                body = f.read()
            status = 200
        except OSError:
            body = b"<html><body><h1>404 Not Found</h1></body></html>\n"
            status = 404
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        stall = control(local, ".stall")
        cut = control(local, ".cut")
        trickle = control(local, ".trickle")
        if trickle is not None:
            self.wfile.flush()
            pause, step = (trickle.split() + ["1"])[:2]
            for i in range(0, len(body), int(step)):
                time.sleep(float(pause))
                self.wfile.write(body[i : i + int(step)])
                self.wfile.flush()
        elif stall is not None:
            self.wfile.write(body[: int(stall)])
            self.wfile.flush()
            time.sleep(60)
        elif cut is not None:
            self.wfile.write(body[: int(cut)])
            self.wfile.flush()
        else:
            self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up on a stalled or trickled answer is what those tests do.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError, ssl.SSLError)):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(CERT, KEY)
# The handshake runs in the request's own thread, so one slow client holds up nobody.
server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
PORT = server.server_address[1]
# Plain HTTP, for redirects that must not be followed.
plain = Server(("127.0.0.1", 0), Handler)
HTTP_PORT = plain.server_address[1]
threading.Thread(target=plain.serve_forever, daemon=True).start()
print(PORT, HTTP_PORT, flush=True)
server.serve_forever()
