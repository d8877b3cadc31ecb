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
      another offset, or another chunk of the upload still on its way in
          -> 409 {"error": "offset_mismatch", "next_offset"}
      an unknown upload id -> 404 {"error": "not_found"}; a chunk past the size -> 400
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
# Chunk bodies go to disk piece by piece as they arrive: held whole in memory, a
# 100 MB chunk made the service, not the client, the slow side of a large upload.
READ_PIECE = 1 << 20


class Dropped(ConnectionError):
    """The body ended after `received` bytes: the client went away, or (`cut`) the
    service is to close the connection on purpose without an answer."""

    def __init__(self, received, cut=False):
        super().__init__(received)
        self.received = received
        self.cut = cut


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
        self.busy = set()  # uploads with a chunk on its way in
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

    def open_chunk(self, upload_id, offset, length):
        """A Chunk to stream the body into, or (status, answer) when it is refused."""
        upload = next((u for u in self.uploads.values() if u["upload_id"] == upload_id), None)
        if upload is None:
            return 404, {"error": "not_found"}
        if os.path.exists(self.file_path(upload["sha256"])):
            return 200, {"status": "complete", "next_offset": upload["size"]}
        held = self.offset(upload_id)
        if offset != held or upload_id in self.busy:
            return 409, {"error": "offset_mismatch", "next_offset": held}
        if held + length > upload["size"]:
            return 400, {"error": "past_end", "message": "the chunk goes past the file's size"}
        self.busy.add(upload_id)
        corrupt, self.corrupt_next = self.corrupt_next, False
        return Chunk(self, upload, held, corrupt)

    def finish_chunk(self, chunk):
        self.busy.discard(chunk.upload_id)
        held = self.offset(chunk.upload_id)
        sha256, size = chunk.upload["sha256"], chunk.upload["size"]
        if held < size:
            return 200, {"status": "partial", "next_offset": held}
        digest = hashlib.sha256()
        with open(self.partial_path(chunk.upload_id), "rb") as f:
            for piece in iter(lambda: f.read(READ_PIECE), b""):
                digest.update(piece)
        if digest.hexdigest() != sha256:
            self.remove_partial(chunk.upload_id)
            return 422, {"error": "hash_mismatch", "next_offset": 0}
        os.replace(self.partial_path(chunk.upload_id), self.file_path(sha256))
        return 200, {"status": "complete", "next_offset": size}


class Chunk:
    """One chunk's body on its way into the upload's partial file."""

    def __init__(self, service, upload, held, corrupt):
        self.service, self.upload, self.held, self.corrupt = service, upload, held, corrupt
        self.upload_id = upload["upload_id"]
        self.file = open(service.partial_path(self.upload_id), "ab")

    def write(self, piece):
        if self.corrupt and piece:
            self.corrupt = False
            piece = bytes([piece[0] ^ 0xFF]) + piece[1:]
        self.file.write(piece)

    def close(self):
        self.file.close()

    def abandon(self):
        """A body cut short counts for nothing."""
        self.file.truncate(self.held)
        self.file.close()
        with self.service.lock:
            self.service.busy.discard(self.upload_id)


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
        if path != BEGIN:
            self.read_body()
            return self.answer(404, {"error": "not_found"})
        entry = self.log_entry(None)
        body = self.read_body()
        entry["length"] = len(body)
        refusal = self.refusal()
        if refusal:
            return self.answer(*refusal, entry)
        with self.service.lock:
            try:
                status, answer = self.service.begin(json.loads(body))
            except (ValueError, AttributeError):
                status, answer = 400, {"error": "bad_request"}
        self.answer(status, answer, entry)

    def do_PUT(self):
        url = urlsplit(self.path)
        if not url.path.startswith(API) or url.path == BEGIN:
            self.read_body()
            return self.answer(404, {"error": "not_found"})
        upload_id = url.path[len(API):]
        try:
            offset = int(parse_qs(url.query)["offset"][0])
        except (KeyError, ValueError):
            offset = None
        entry = self.log_entry(offset)
        length = int(self.headers.get("Content-Length") or 0)
        service = self.service
        chunk, refusal = None, self.refusal()
        if not refusal:
            with service.lock:
                opened = service.open_chunk(upload_id, offset, length)
            if isinstance(opened, Chunk):
                chunk = opened
            else:
                refusal = opened
        try:
            if refusal:
                entry["length"] = self.read_body(lambda piece: None, chunk=True)
                return self.answer(*refusal, entry)
            try:
                entry["length"] = self.read_body(chunk.write, chunk=True)
            except BaseException:
                chunk.abandon()
                raise
        except Dropped as drop:
            entry["length"] = drop.received
            if drop.cut:
                self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        chunk.close()
        with service.lock:
            status, answer = service.finish_chunk(chunk)
            delay = service.chunk_delay
        if delay:
            time.sleep(delay)
        self.answer(status, answer, entry)

    def log_entry(self, offset):
        entry = {"method": self.command, "path": urlsplit(self.path).path, "offset": offset,
                 "length": 0, "status": 0}
        with self.service.lock:
            self.service.log.append(entry)
        return entry

    def refusal(self):
        """(status, body) for a request without a key, or one the test scripted."""
        if not self.headers.get("Authorization", "").startswith("Bearer "):
            return 401, {"error": "bearer_required"}
        with self.service.lock:
            if not self.service.fail_next:
                return None
            scripted = dict(self.service.fail_next.pop(0))
        return scripted.pop("status", 500), scripted or None

    def read_body(self, sink=None, chunk=False):
        """The body's bytes; with a sink, each piece goes there and the count is returned.
        A chunk's body may be cut off on purpose (drop_after_bytes)."""
        length = int(self.headers.get("Content-Length") or 0)
        service = self.service
        drop_at = None
        if chunk:
            with service.lock:
                if service.dropping:
                    drop_at = 0
                elif service.drop_after is not None and service.drop_after < length:
                    drop_at, service.drop_after, service.dropping = service.drop_after, None, True
                elif service.drop_after is not None:
                    service.drop_after -= length
        limit = length if drop_at is None else drop_at
        pieces, received = [], 0
        while received < limit:
            piece = self.rfile.read(min(limit - received, READ_PIECE))
            if not piece:
                # The client went away mid-body: nothing of it counts.
                raise Dropped(received)
            if sink:
                sink(piece)
            else:
                pieces.append(piece)
            received += len(piece)
        if drop_at is not None:
            # Closed by the caller once the partial chunk is gone: a client that sees the
            # close at once must not find the cut-off bytes at its next begin.
            raise Dropped(received, cut=True)
        return received if sink else b"".join(pieces)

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
