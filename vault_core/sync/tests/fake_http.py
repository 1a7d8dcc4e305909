#!/usr/bin/env python3
"""Stand-ins on 127.0.0.1 for the sync tests; prints the port it listens on.

  fake_http.py dropbox DIR     the Dropbox API endpoints the back-end uses
                               (files/upload, files/download,
                               files/list_folder[/continue], files/delete_v2,
                               oauth2/token), files kept under DIR. The access
                               token in force is "access-1" at first; the
                               refresh token "refresh-1" renews it. POST
                               /_control/expire makes the token in force stale,
                               /_control/revoke refuses the refresh token from
                               then on, /_control/code?name=C hands out one
                               more authorization code C, /_control/full makes uploads fail for
                               lack of space.
  fake_http.py webdav RULES    a WebDAV server that answers by rule, for the
                               statuses a real one is hard to make answer:
                               RULES like "PUT=507,MKCOL=405" (any method not
                               named answers as an empty, existing folder).
"""

import hashlib
import json
import os
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATE = {"token": "access-1", "generation": 1, "refresh_ok": True, "full": False,
         "codes": {"good-code": True}}
LOCK = threading.Lock()


class Base(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def send(self, status, data=b"", headers=None):
        if isinstance(data, (dict, list)):
            data = json.dumps(data).encode()
            headers = dict(headers or {}, **{"Content-Type": "application/json"})
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Dropbox(Base):
    root = "."

    def local(self, path):
        parts = [p for p in path.split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        return os.path.join(self.root, *parts)

    def authorised(self):
        with LOCK:
            ok = self.headers.get("Authorization") == "Bearer " + STATE["token"]
        if not ok:
            self.send(401, {"error_summary": "expired_access_token/..", "error": {".tag": "expired_access_token"}})
        return ok

    def do_POST(self):
        data = self.body()
        url = urllib.parse.urlparse(self.path)
        if url.path == "/_control/expire":
            with LOCK:
                STATE["generation"] += 1
                STATE["token"] = "access-%d" % STATE["generation"]
            return self.send(200, {})
        if url.path == "/_control/revoke":
            with LOCK:
                STATE["refresh_ok"] = False
            return self.send(200, {})
        if url.path == "/_control/code":
            with LOCK:
                STATE["codes"][urllib.parse.parse_qs(url.query).get("name", ["good-code"])[0]] = True
            return self.send(200, {})
        if url.path == "/_control/full":
            with LOCK:
                STATE["full"] = True
            return self.send(200, {})
        if url.path == "/oauth2/token":
            form = urllib.parse.parse_qs(data.decode())
            grant = form.get("grant_type", [""])[0]
            if not form.get("client_id"):
                return self.send(400, {"error": "invalid_client"})
            with LOCK:
                if grant == "refresh_token" and STATE["refresh_ok"] and form.get("refresh_token") == ["refresh-1"]:
                    STATE["generation"] += 1
                    STATE["token"] = "access-%d" % STATE["generation"]
                    return self.send(200, {"access_token": STATE["token"], "token_type": "bearer", "expires_in": 14400})
                if grant == "authorization_code" and STATE["codes"].pop(form.get("code", [""])[0], False) \
                        and form.get("code_verifier") and form.get("redirect_uri"):
                    return self.send(200, {"access_token": STATE["token"], "refresh_token": "refresh-1",
                                           "token_type": "bearer", "expires_in": 14400})
            return self.send(400, {"error": "invalid_grant"})
        if not self.authorised():
            return
        arg = json.loads(self.headers.get("Dropbox-API-Arg") or (data.decode() if data else "{}") or "{}")
        path = self.local(arg.get("path", ""))
        if path is None:
            return self.send(400, {"error_summary": "path/malformed_path/"})
        if url.path == "/2/files/upload":
            mode = arg.get("mode", "add")
            exists = os.path.isfile(path)
            current = self.rev(path) if exists else None
            if STATE["full"]:
                return self.send(409, {"error_summary": "path/insufficient_space/.."})
            if (mode == "add" and exists) or (isinstance(mode, dict) and mode.get("update") != current):
                return self.send(409, {"error_summary": "path/conflict/file/.."})
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path + ".part", "wb") as f:
                f.write(data)
            os.replace(path + ".part", path)
            return self.send(200, {"name": os.path.basename(path), "rev": self.rev(path)})
        if url.path == "/2/files/download":
            if not os.path.isfile(path):
                return self.send(409, {"error_summary": "path/not_found/.."})
            with open(path, "rb") as f:
                content = f.read()
            meta = json.dumps({"name": os.path.basename(path), "rev": self.rev(path)})
            return self.send(200, content, {"Dropbox-API-Result": meta, "Content-Type": "application/octet-stream"})
        if url.path == "/2/files/list_folder":
            if not os.path.isdir(path):
                return self.send(409, {"error_summary": "path/not_found/.."})
            names = sorted(os.listdir(path))
            entries = [{".tag": "file" if os.path.isfile(os.path.join(path, n)) else "folder", "name": n}
                       for n in names[:2]]
            return self.send(200, {"entries": entries, "cursor": json.dumps([arg["path"], 2]),
                                   "has_more": len(names) > 2})
        if url.path == "/2/files/list_folder/continue":
            folder, start = json.loads(arg["cursor"])
            base = self.local(folder)
            names = sorted(os.listdir(base))
            entries = [{".tag": "file" if os.path.isfile(os.path.join(base, n)) else "folder", "name": n}
                       for n in names[start:start + 2]]
            return self.send(200, {"entries": entries, "cursor": json.dumps([folder, start + 2]),
                                   "has_more": len(names) > start + 2})
        if url.path == "/2/files/delete_v2":
            if not os.path.isfile(path):
                return self.send(409, {"error_summary": "path_lookup/not_found/.."})
            os.remove(path)
            return self.send(200, {"metadata": {"name": os.path.basename(path)}})
        return self.send(404, {"error_summary": "unknown endpoint"})

    @staticmethod
    def rev(path):
        with open(path, "rb") as f:
            return hashlib.sha1(f.read()).hexdigest()[:16]


class WebdavRules(Base):
    rules = {}

    def answer(self):
        self.body()
        status = self.rules.get(self.command)
        if status is None:
            status = {"PROPFIND": 207, "MKCOL": 405, "GET": 404, "PUT": 201, "DELETE": 204}.get(self.command, 200)
        data = b""
        if status == 207:
            data = b'<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"></d:multistatus>'
        self.send(status, data, {"Content-Type": "application/xml"} if data else None)

    do_GET = do_PUT = do_PROPFIND = do_MKCOL = do_DELETE = do_HEAD = do_POST = answer


def main():
    kind = sys.argv[1]
    if kind == "dropbox":
        Dropbox.root = sys.argv[2]
        handler = Dropbox
    else:
        WebdavRules.rules = {k: int(v) for k, v in (r.split("=") for r in sys.argv[2].split(",") if r)}
        handler = WebdavRules
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
