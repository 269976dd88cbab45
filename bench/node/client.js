// Node.js peer of net_bench: CONNS WebSocket connections to the game server, each sends one start
// frame and then receives PER messages; every message is split into its 16-bit little-endian
// message number and its body and handed to a JavaScript handler that touches the body.
// Prints one JSON line: {"msgs":..,"seconds":..,"peakKb":..}.
'use strict';
const WebSocket = require('ws');

const [port, conns, per] = process.argv.slice(2).map(Number);
const total = conns * per;
let opened = 0;
let count = 0;
let sum = 0;
let start = 0n;
const sockets = [];

function onReceive(id, cmd, body) {
  count++;
  sum += cmd + body.length + body[0];
}

function finish() {
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const peakKb = process.resourceUsage().maxRSS;
  process.stdout.write(JSON.stringify({ msgs: count, seconds, peakKb, sum }) + '\n');
  for (const ws of sockets) ws.terminate();
  process.exit(0);
}

for (let i = 0; i < conns; i++) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/`, { perMessageDeflate: false });
  ws.binaryType = 'nodebuffer';
  sockets.push(ws);
  ws.on('open', () => {
    if (++opened !== conns) return;
    start = process.hrtime.bigint();
    const go = Buffer.from([1, 0, 0x67, 0x6f]);
    for (const s of sockets) s.send(go);
  });
  ws.on('message', (data) => {
    const cmd = data.readUInt16LE(0);
    onReceive(i, cmd, data.subarray(2));
    if (count === total) finish();
  });
  ws.on('error', (e) => {
    process.stderr.write(`node client: ${e.message}\n`);
    process.exit(1);
  });
}
