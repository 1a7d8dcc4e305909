#!/usr/bin/env python3
"""A stand-in for the product's relay web service, on 127.0.0.1.

Usage: fake_relay.py TOKEN  -- prints the port, then serves until killed.

Endpoints under /api (every request a POST with "Authorization: Bearer TOKEN"):
  /devices/register                 {"pubkey", "os", "app_version", "vault_group"?}
  /relay/requests                   a desktop hands a sealed request over
  /relay/requests/<id>/poll         the desktop asks for the phone's answer (and whether a
                                    grant given with it was revoked)
  /relay/requests/<id>/answer       {"envelope"}: 409 once answered, 410 when expired or unknown
  /relay/requests/<id>/revoke       ends a grant given for the request
  /relay/inbox                      {"vault_group"}: what the phones of the group have to answer
Test controls (no token): /_test/log (every request seen), /_test/fail (the next
reply: {"status", "body"}).
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOKEN = sys.argv[1]
lock = threading.Lock()
devices = []      # {"pubkey", "vault_group"}
requests = {}     # id -> {"vault_group", "device", "sealed", "expires_at", "state", "envelope"}
seen = []         # {"path", "authorization", "content_type", "body"}
scripted = []     # replies to give next, in order


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        path = self.path
        if path.startswith("/api/_test/"):
            path = path[len("/api"):]
        if path == "/_test/log":
            with lock:
                return self.reply(200, {"seen": seen})
        if path == "/_test/fail":
            with lock:
                scripted.append(json.loads(raw))
            return self.reply(200, {})
        with lock:
            seen.append({"path": path, "authorization": self.headers.get("Authorization"),
                         "content_type": self.headers.get("Content-Type"),
                         "body": raw.decode("utf-8", "replace")})
            if scripted:
                s = scripted.pop(0)
                return self.reply(s["status"], s["body"].encode())
        if self.headers.get("Authorization") != "Bearer " + TOKEN:
            return self.reply(401, {"detail": "unauthorized"})
        body = json.loads(raw) if raw else {}
        if not path.startswith("/api/"):
            return self.reply(404, {"detail": "not found"})
        parts = path[len("/api/"):].split("/")
        with lock:
            if parts == ["devices", "register"]:
                devices.append({"pubkey": body.get("pubkey"), "vault_group": body.get("vault_group")})
                return self.reply(200, {"ok": True})
            if parts == ["relay", "requests"]:
                group = body["vault_group"]
                peers = [d for d in devices if d["vault_group"] == group and d["pubkey"] != body["device"]]
                requests[body["id"]] = {"vault_group": group, "device": body["device"],
                                        "sealed": body["sealed"], "expires_at": body["expires_at"],
                                        "state": "pending", "envelope": None}
                return self.reply(200, {"delivered": bool(peers), "peers": len(peers)})
            if parts == ["relay", "inbox"]:
                now = time.time()
                out = [{"id": i, "sealed": r["sealed"]} for i, r in requests.items()
                       if r["vault_group"] == body.get("vault_group") and r["state"] == "pending"
                       and r["expires_at"] > now]
                return self.reply(200, {"requests": out})
            if len(parts) == 4 and parts[:2] == ["relay", "requests"]:
                r = requests.get(parts[2])
                action = parts[3]
                if r is None or (r["expires_at"] <= time.time() and r["state"] == "pending"):
                    return self.reply(410, {"detail": "request expired"})
                if action == "poll":
                    revoked = r.get("revoked", False)
                    if r["state"] == "answered":
                        return self.reply(200, {"state": "answered", "envelope": r["envelope"],
                                                "revoked": revoked})
                    return self.reply(200, {"state": r["state"], "revoked": revoked})
                if action == "answer":
                    if r["state"] != "pending":
                        return self.reply(409, {"detail": "already answered"})
                    r["state"] = "answered"
                    r["envelope"] = body.get("envelope")
                    return self.reply(200, b"")
                if action == "revoke":
                    r["revoked"] = True
                    return self.reply(200, b"")
        return self.reply(404, {"detail": "not found"})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
