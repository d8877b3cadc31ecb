#!/usr/bin/env python3
"""A loopback stand-in for the server's file service, for tests and benchmarks.

Usage: sync_file_service.py FOLDER

Listens on 127.0.0.1 at a free port and prints "port <n>" once it accepts
connections. The file service:

  POST /api/v1/orvelo_capture/sync/files/begin
      JSON {sha256, size, mime, name, purpose, variant}
      -> {"status": "complete"|"partial", "upload_id", "next_offset", "chunk_bytes"}
  PUT  /api/v1/orvelo_capture/sync/files/<upload id>?offset=<n>
      raw bytes, appended when <n> is the service's offset
      -> {"status": "complete"|"partial", "next_offset"}
      another offset -> 409 {"error": "offset_mismatch", "next_offset"}
      the last chunk with the wrong SHA-256 -> 422 {"error": "hash_mismatch"}, and the
      upload starts over from 0

Both want "Authorization: Bearer <anything>" (401 without); a "db" query is ignored.
FOLDER keeps "uploads.json" (sha256 -> upload), "partial/<upload id>" (bytes so far)
and "files/<sha256>" (complete files), so a client that restarts, or the service
itself, goes on from the stored offset.

For tests:
  POST /_control with a JSON object, any of:
      {"chunk_bytes": n}        chunk size proposed by begin (default 1048576)
      {"chunk_delay_ms": n}     wait before answering each stored chunk
      {"fail_next": [{"status": 429, "error": "rate_limited", ...}, ...]}
                                answer the next file-service requests so, in order;
                                the keys besides "status" are the JSON body (none:
                                a plain-text body)
      {"drop_after_bytes": n}   after n more bytes of chunk bodies, close the
                                connection without an answer; chunks stay dropped
                                until the next begin, as on a lost connection (an
                                HTTP client resends a dropped request on its own)
      {"corrupt_next_chunk": true}
                                store the next chunk with its first byte flipped
  GET /_log -> [{"method", "path", "offset", "length", "status"}, ...] of the
      file-service requests; "status" 0 for a dropped connection.
"""

import hashlib
import json
import os
import re
import socket
import sys
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

API = "/api/v1/orvelo_capture/sync/files/"
BEGIN = API + "begin"
SHA256 = re.compile(r"[0-9a-f]{64}")
READ_PIECE = 1 << 16


class Dropped(ConnectionError):
    """The connection was closed on purpose without an answer, after `received` bytes."""

    def __init__(self, received):
        super().__init__(received)
        self.received = received


class Service:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        os.makedirs(os.path.join(folder, "partial"), exist_ok=True)
        os.makedirs(os.path.join(folder, "files"), exist_ok=True)
        self.index_path = os.path.join(folder, "uploads.json")
        try:
            with open(self.index_path, encoding="utf-8") as f:
                self.uploads = json.load(f)
        except (OSError, ValueError):
            self.uploads = {}
        self.chunk_bytes = 1 << 20
        self.chunk_delay = 0.0
        self.fail_next = []
        self.drop_after = None
        self.dropping = False
        self.corrupt_next = False
        self.log = []

    def partial_path(self, upload_id):
        return os.path.join(self.folder, "partial", upload_id)

    def file_path(self, sha256):
        return os.path.join(self.folder, "files", sha256)

    def offset(self, upload_id):
        try:
            return os.path.getsize(self.partial_path(upload_id))
        except OSError:
            return 0

    def save_index(self):
        temporary = self.index_path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(self.uploads, f, indent=1, sort_keys=True)
        os.replace(temporary, self.index_path)

    def begin(self, request):
        sha256 = request.get("sha256")
        size = request.get("size")
        if not isinstance(sha256, str) or not SHA256.fullmatch(sha256):
            return 400, {"error": "bad_request", "message": "sha256 is not 64 hex digits"}
        if not isinstance(size, int) or isinstance(size, bool) or size < 0:
            return 400, {"error": "bad_request", "message": "size is not a byte count"}
        self.dropping = False
        upload = self.uploads.get(sha256)
        if upload is None or upload["size"] != size:
            if upload is not None:
                self.remove_partial(upload["upload_id"])
            upload = {"upload_id": uuid.uuid4().hex, "sha256": sha256, "size": size}
            for key in ("mime", "name", "purpose", "variant"):
                upload[key] = request.get(key)
            self.uploads[sha256] = upload
            self.save_index()
        upload_id = upload["upload_id"]
        if os.path.exists(self.file_path(sha256)):
            status, offset = "complete", size
        else:
            status, offset = "partial", self.offset(upload_id)
        return 200, {"status": status, "upload_id": upload_id, "next_offset": offset,
                     "chunk_bytes": self.chunk_bytes}

    def remove_partial(self, upload_id):
        try:
            os.remove(self.partial_path(upload_id))
        except OSError:
            pass

    def put(self, upload_id, offset, body):
        upload = next((u for u in self.uploads.values() if u["upload_id"] == upload_id), None)
        if upload is None:
            return 404, {"error": "not_found"}
        sha256, size = upload["sha256"], upload["size"]
        if os.path.exists(self.file_path(sha256)):
            return 200, {"status": "complete", "next_offset": size}
        held = self.offset(upload_id)
        if offset != held:
            return 409, {"error": "offset_mismatch", "next_offset": held}
        if held + len(body) > size:
            return 400, {"error": "past_end", "message": "the chunk goes past the file's size"}
        if self.corrupt_next and body:
            self.corrupt_next = False
            body = bytes([body[0] ^ 0xFF]) + body[1:]
        with open(self.partial_path(upload_id), "ab") as f:
            f.write(body)
        held += len(body)
        if held < size:
            return 200, {"status": "partial", "next_offset": held}
        digest = hashlib.sha256()
        with open(self.partial_path(upload_id), "rb") as f:
            for piece in iter(lambda: f.read(1 << 20), b""):
                digest.update(piece)
        if digest.hexdigest() != sha256:
            self.remove_partial(upload_id)
            return 422, {"error": "hash_mismatch", "next_offset": 0}
        os.replace(self.partial_path(upload_id), self.file_path(sha256))
        return 200, {"status": "complete", "next_offset": size}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes; with Nagle's algorithm the second waits
    # for the client's delayed ACK, some 40 ms per answer.
    disable_nagle_algorithm = True
    service = None  # set in main()

    def log_message(self, *args):
        pass

    def do_GET(self):
        if urlsplit(self.path).path == "/_log":
            with self.service.lock:
                return self.answer(200, list(self.service.log))
        self.answer(404, {"error": "not_found"})

    def do_POST(self):
        path = urlsplit(self.path).path
        if path == "/_control":
            return self.control(json.loads(self.read_body() or b"{}"))
        if path == BEGIN:
            return self.file_call(lambda body: self.service.begin(json.loads(body)))
        self.read_body()
        self.answer(404, {"error": "not_found"})

    def do_PUT(self):
        url = urlsplit(self.path)
        if not url.path.startswith(API) or url.path == BEGIN:
            self.read_body()
            return self.answer(404, {"error": "not_found"})
        upload_id = url.path[len(API):]
        query = parse_qs(url.query)
        try:
            offset = int(query["offset"][0])
        except (KeyError, ValueError):
            offset = None
        self.file_call(lambda body: self.service.put(upload_id, offset, body), offset)

    def file_call(self, handle, offset=None):
        service = self.service
        entry = {"method": self.command, "path": urlsplit(self.path).path, "offset": offset,
                 "length": 0, "status": 0}
        with service.lock:
            service.log.append(entry)
        try:
            body = self.read_body(chunk=self.command == "PUT")
        except Dropped as drop:
            entry["length"] = drop.received
            self.close_connection = True
            return
        entry["length"] = len(body)
        if not self.headers.get("Authorization", "").startswith("Bearer "):
            return self.answer(401, {"error": "bearer_required"}, entry)
        with service.lock:
            scripted = service.fail_next.pop(0) if service.fail_next else None
            if scripted is None:
                try:
                    status, answer = handle(body)
                except (ValueError, TypeError, AttributeError):
                    status, answer = 400, {"error": "bad_request"}
                delay = service.chunk_delay if self.command == "PUT" and status == 200 else 0
        if scripted is not None:
            scripted = dict(scripted)
            status = scripted.pop("status", 500)
            return self.answer(status, scripted or None, entry)
        if delay:
            time.sleep(delay)
        self.answer(status, answer, entry)

    def read_body(self, chunk=False):
        length = int(self.headers.get("Content-Length") or 0)
        service = self.service
        with service.lock:
            drop_at = None
            if chunk and service.dropping:
                drop_at = 0
            elif chunk and service.drop_after is not None and service.drop_after < length:
                drop_at = service.drop_after
                service.drop_after = None
                service.dropping = True
            elif chunk and service.drop_after is not None:
                service.drop_after -= length
        if drop_at is not None:
            received = len(self.rfile.read(drop_at))
            self.connection.shutdown(socket.SHUT_RDWR)
            raise Dropped(received)
        pieces, received = [], 0
        while received < length:
            piece = self.rfile.read(min(length - received, READ_PIECE))
            if not piece:
                # The client went away mid-body: nothing of it counts.
                raise Dropped(received)
            pieces.append(piece)
            received += len(piece)
        return b"".join(pieces)

    def control(self, settings):
        service = self.service
        with service.lock:
            if "chunk_bytes" in settings:
                service.chunk_bytes = int(settings["chunk_bytes"])
            if "chunk_delay_ms" in settings:
                service.chunk_delay = settings["chunk_delay_ms"] / 1000.0
            if "fail_next" in settings:
                service.fail_next = list(settings["fail_next"])
            if "drop_after_bytes" in settings:
                service.drop_after = int(settings["drop_after_bytes"])
                service.dropping = False
            if "corrupt_next_chunk" in settings:
                service.corrupt_next = bool(settings["corrupt_next_chunk"])
        self.answer(200, {})

    def answer(self, status, body, entry=None):
        if entry is not None:
            entry["status"] = status
        if body is None:
            data, kind = b"file service says no", "text/plain"
        else:
            data, kind = json.dumps(body).encode(), "application/json"
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client killed or timed out mid-answer is part of what the tests do.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sync_file_service.py FOLDER")
    Handler.service = Service(sys.argv[1])
    server = Server(("127.0.0.1", 0), Handler)
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
