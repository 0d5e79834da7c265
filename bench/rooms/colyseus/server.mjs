// Colyseus relay room server for the comparison run of the room service benchmark.
// Usage: node server.mjs <port>
import { Server, RelayRoom } from "@colyseus/core";
import { WebSocketTransport } from "@colyseus/ws-transport";

const port = Number(process.argv[2] || 2567);
const server = new Server({ transport: new WebSocketTransport(), greet: false });
server.define("relay", RelayRoom, { maxClients: 4 });
await server.listen(port, "127.0.0.1");
console.log(`listening ${port}`);
