// A stand-in for the server's push bus, driven by the test over standard input and
// reporting over standard output, one JSON object per line each way.
//
// Reports: {"event":"listening","port":N} first, then "rest" (a request of the REST
// path, with its headers), "handshake" (the upgrade request's headers and the status
// answered), "frame" (a text frame from the client), "ping", "close" (the code the
// client closed with).
// Commands: {"push":[...]} sends the array to every open socket as one text frame,
// {"push_raw":"..."} sends the text as it is, {"refuse":403} answers the next
// handshakes with that status (0: accept again), {"answer_pings":false} stops
// answering pings on every socket opened from now on and on those open, {"drop":true}
// cuts every open connection without a closing handshake, {"hold":true} leaves the next
// handshakes unanswered (false answers again; "drop" cuts the held ones too).
'use strict';

const http = require('http');
const readline = require('readline');
const { WebSocketServer } = require('ws');

const restPath = '/api/v1/orvelo_capture/config';
const cookieValue = 'bus-session-' + process.pid + '-' + Date.now();

let refuseStatus = 0;
let answerPings = true;
let holdHandshakes = false;
const sockets = new Set();
const held = new Set();

function report(object) {
    process.stdout.write(JSON.stringify(object) + '\n');
}

const wss = new WebSocketServer({ noServer: true });

function silence(ws) {
    // ws answers pings by itself; replacing the socket's pong stops that.
    ws.pong = () => {};
}

const server = http.createServer((request, response) => {
    if (request.url.split('?')[0] === restPath) {
        report({ event: 'rest', headers: request.headers });
        response.writeHead(200, {
            'Content-Type': 'application/json',
            'Set-Cookie': 'session_id=' + cookieValue + '; Path=/; HttpOnly',
        });
        response.end(JSON.stringify({ ok: true }));
        return;
    }
    response.writeHead(404, { 'Content-Type': 'text/plain' });
    response.end('not found');
});

server.on('upgrade', (request, socket, head) => {
    const path = request.url.split('?')[0];
    const status = path === '/websocket' ? refuseStatus : 404;
    if (holdHandshakes) {
        report({ event: 'handshake', path: request.url, headers: request.headers, status: 0 });
        held.add(socket);
        socket.on('close', () => held.delete(socket));
        return;
    }
    report({ event: 'handshake', path: request.url, headers: request.headers, status: status || 101 });
    if (status) {
        socket.end('HTTP/1.1 ' + status + ' ' + (http.STATUS_CODES[status] || 'Refused') +
                   '\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
        return;
    }
    wss.handleUpgrade(request, socket, head, (ws) => {
        sockets.add(ws);
        if (!answerPings)
            silence(ws);
        ws.on('message', (data, isBinary) => {
            report({ event: 'frame', binary: isBinary, text: data.toString('utf8') });
        });
        ws.on('ping', () => report({ event: 'ping' }));
        ws.on('close', (code) => {
            sockets.delete(ws);
            report({ event: 'close', code });
        });
    });
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
    if (!line.trim())
        return;
    const command = JSON.parse(line);
    if ('push' in command || 'push_raw' in command) {
        const text = 'push' in command ? JSON.stringify(command.push) : command.push_raw;
        for (const ws of sockets)
            ws.send(text);
        report({ event: 'pushed', sockets: sockets.size });
    }
    if ('refuse' in command) {
        refuseStatus = command.refuse;
        report({ event: 'refusing', status: refuseStatus });
    }
    if ('drop' in command) {
        const count = sockets.size + held.size;
        for (const ws of sockets)
            ws.terminate();
        for (const socket of held)
            socket.destroy();
        report({ event: 'dropped', sockets: count });
    }
    if ('hold' in command) {
        holdHandshakes = command.hold;
        report({ event: 'holding', value: holdHandshakes });
    }
    if ('answer_pings' in command) {
        answerPings = command.answer_pings;
        if (!answerPings)
            sockets.forEach(silence);
        report({ event: 'answering_pings', value: answerPings });
    }
}).on('close', () => process.exit(0));

server.listen(0, '127.0.0.1', () => report({ event: 'listening', port: server.address().port, cookie: cookieValue }));
