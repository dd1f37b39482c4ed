// An event-stream peer for the StreamClient tests, written with the `ws` package.
// Usage: node stream_server.js MODE [FRAME...]
//   refuse  answers every upgrade with 403
//   close   accepts the upgrade, then sends a Close frame at once and holds TCP open until
//           the client answers or drops it
//   hang    accepts TCP connections and never answers
//   record  accepts and stays open; prints the request and every Ping it receives
//   ping    accepts, sends a Ping "hello-42", prints the Pong's payload
//   send    on the first connection sends FRAMEs (t:<text> | bad-utf8 | big), on later
//           connections the text "again"
//   mute    accepts and then says nothing at all: no Pong, no data (a half-open link)
//   slow    accepts and answers each Ping with a Pong only after FRAME[0] ms
// "CLOSE <code> <ms>" reports the end of a connection: 1006 when TCP ended without a Close
// frame from the client.
// Prints "PORT <n>" first, then one line per event.
'use strict';
const http = require('http');
const net = require('net');
const { WebSocketServer } = require('ws');

const [mode, ...frames] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + '\n');

function listen(server) {
  server.listen(0, '127.0.0.1', () => say(`PORT ${server.address().port}`));
}

if (mode === 'hang') {
  const held = [];
  listen(net.createServer((socket) => { held.push(socket); say('TCP'); }));
} else {
  const server = http.createServer((req, res) => { res.writeHead(404); res.end(); });
  const wss = new WebSocketServer({
    noServer: true,
    maxPayload: 64 * 1024 * 1024,
    autoPong: mode !== 'mute' && mode !== 'slow',
  });
  let connections = 0;
  server.on('upgrade', (req, socket, head) => {
    say('UPGRADE ' + JSON.stringify({
      line: `${req.method} ${req.url} HTTP/${req.httpVersion}`,
      headers: req.rawHeaders,
    }));
    if (mode === 'refuse') {
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      connections += 1;
      say(`OPEN ${connections} ${Date.now()}`);
      ws.on('ping', (data) => {
        say(`PING ${data.length} ${Date.now()}`);
        if (mode === 'slow') setTimeout(() => ws.pong(data), Number(frames[0]));
      });
      ws.on('pong', (data) => say(`PONG ${data.toString()}`));
      ws.on('close', (code) => say(`CLOSE ${code} ${Date.now()}`));
      ws.on('error', () => {});
      if (mode === 'close') ws.close();
      if (mode === 'ping') ws.ping(Buffer.from('hello-42'));
      if (mode === 'send') {
        if (connections > 1) { ws.send('again'); return; }
        for (const f of frames) {
          if (f === 'bad-utf8') ws.send(Buffer.from([0x7b, 0xc3, 0x28, 0x7d]), { binary: false });
          else if (f === 'big') ws.send('x'.repeat(16 * 1024 * 1024 + 1));
          else ws.send(f.slice(2));
        }
      }
    });
  });
  listen(server);
}
