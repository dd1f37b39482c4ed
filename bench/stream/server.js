// Event-stream peer for the stream benchmark: on the first connection it sends COUNT
// donation frames, each carrying its index and its send time (CLOCK_MONOTONIC, ns) in the
// message, at RATE frames per second (0: as fast as the socket takes them).
// Usage: node server.js COUNT RATE      Prints "PORT <n>", then "SENT <n>" when done.
'use strict';
const http = require('http');
const WebSocket = require('ws');
const { WebSocketServer } = WebSocket;

const count = Number(process.argv[2] || 100000);
const rate = Number(process.argv[3] || 0);
const say = (line) => process.stdout.write(line + '\n');

function frame(i) {
  const t = process.hrtime.bigint();
  return JSON.stringify({
    type: 'donation',
    data: [{
      donator: 'Budi Anjing', amount: 25000, tts: '', media: null,
      message: `seq ${i} ${t} terima kasih bodoh, semangat terus ya`,
    }],
  });
}

const server = http.createServer();
const wss = new WebSocketServer({ server });
let served = false;
wss.on('connection', (ws) => {
  if (served) return;
  served = true;
  if (rate > 0) paced(ws); else flood(ws);
});

// One ws.send per frame, at the given rate: each frame's send time is its own.
function paced(ws) {
  const start = process.hrtime.bigint();
  let i = 0;
  const pump = () => {
    if (ws.readyState !== ws.OPEN) return;
    const due = Math.min(count, Math.floor(Number(process.hrtime.bigint() - start) / 1e9 * rate) + 1);
    while (i < due && ws.bufferedAmount < 1 << 20) ws.send(frame(i++));
    if (i < count) setImmediate(pump);
    else say(`SENT ${i}`);
  };
  pump();
}

// As fast as the socket takes them: frames are framed here and written in batches straight
// to the connection's socket, so the sender is not the bottleneck being measured. A frame's
// send time is its batch's.
function flood(ws) {
  const socket = ws._socket;
  let i = 0;
  const pump = () => {
    while (i < count) {
      const parts = [];
      for (let n = 0; n < 256 && i < count; n++) {
        const data = Buffer.from(frame(i++));
        parts.push(...WebSocket.Sender.frame(data, {
          fin: true, rsv1: false, opcode: 1, mask: false, readOnly: false,
        }));
      }
      if (!socket.write(Buffer.concat(parts))) { socket.once('drain', pump); return; }
    }
    say(`SENT ${i}`);
  };
  pump();
}

server.listen(0, '127.0.0.1', () => say(`PORT ${server.address().port}`));
