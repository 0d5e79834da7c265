// Colyseus relay room server for the comparison run of the room service benchmark.
// Usage: node server.mjs <port> [<certificate file> <key file>]   (with both: over TLS)
import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { Server, RelayRoom } from "@colyseus/core";
import { WebSocketTransport } from "@colyseus/ws-transport";

const port = Number(process.argv[2] || 2567);
const [certFile, keyFile] = process.argv.slice(3);
const transport = certFile && keyFile
  ? new WebSocketTransport({ server: createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) }) })
  : new WebSocketTransport();
const server = new Server({ transport, greet: false });
server.define("relay", RelayRoom, { maxClients: 4 });
await server.listen(port, "127.0.0.1");
console.log(`listening ${port}`);
