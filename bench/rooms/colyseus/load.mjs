// The room service benchmark's workload against a Colyseus relay room: K rooms x 4 clients,
// each sending 10-byte messages (8-byte monotonic send time + 2 bytes) at F per second, the
// sends of the clients spread over each period; the relay forwards each to the other three.
// After the joins it prints one JSON line (clients, joins/s, server bytes per idle
// connection), then runs one step per JSON line read from its standard input
// ({"rate": F, "seconds": S, "lead": L}: L unmeasured seconds, then S measured ones) and
// answers each with one JSON line (delivered/s, p50 and p99 in microseconds).
//
// node --experimental-websocket load.mjs --port P --rooms K --workers W --server-pid PID
//      [--tls 1]   (wss://, with the certificate authority in NODE_EXTRA_CA_CERTS)
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const FINE = 1000, COARSE = 990;
function bucket(us) {
  if (us < FINE * 10) return Math.max(0, Math.floor(us / 10));
  return FINE + Math.min(Math.floor(us / 1000) - 10, COARSE - 1);
}
function quantile(hist, q) {
  const total = hist.reduce((a, b) => a + b, 0);
  if (total === 0) return 0;
  const wanted = Math.round(q * total);
  let seen = 0;
  for (let i = 0; i < hist.length; i++) {
    seen += hist[i];
    if (seen >= wanted && seen > 0) return i < FINE ? (i + 1) * 10 : (i - FINE + 11) * 1000;
  }
  return (COARSE + 10) * 1000;
}

if (isMainThread) {
  const args = Object.fromEntries(
    process.argv.slice(2).reduce((acc, v, i, all) => (v.startsWith("--") ? [...acc, [v.slice(2), all[i + 1]]] : acc), []));
  const port = Number(args.port), rooms = Number(args.rooms || 250), workers = Number(args.workers || 8);
  const serverPid = Number(args["server-pid"] || 0);
  const tls = args.tls === "1";
  const clients = rooms * 4;
  const rss = () => {
    if (!serverPid) return 0;
    const m = /RssAnon:\s+(\d+) kB/.exec(readFileSync(`/proc/${serverPid}/status`, "utf8"));
    return m ? Number(m[1]) * 1024 : 0;
  };
  // The server's CPU time so far (user and system), in seconds.
  const cpu = () => {
    if (!serverPid) return 0;
    const stat = readFileSync(`/proc/${serverPid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / 100;  // fields 14 and 15, in ticks
  };
  const pool = [];
  let offset = 0;
  for (let w = 0; w < workers; w++) {
    const share = Math.floor(clients / workers) + (w < clients % workers ? 1 : 0);
    pool.push(new Worker(fileURLToPath(import.meta.url), { workerData: { port, clients: share, offset, tls } }));
    offset += share;
  }
  const ask = (message) => Promise.all(pool.map((w) => new Promise((resolve) => {
    w.once("message", resolve);
    w.postMessage(message);
  })));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  const before = rss();
  const cpuBefore = cpu();
  const joins = await ask({ cmd: "join" });
  const joined = joins.reduce((a, r) => a + r.joined, 0);
  const cpuJoins = cpu() - cpuBefore;
  const joinSpan = Math.max(...joins.map((r) => Number(r.t1))) - Math.min(...joins.map((r) => Number(r.t0)));
  await sleep(1000);
  const after = rss();
  console.log(JSON.stringify({
    clients: joined,
    joins_per_s: joined / (Number(joinSpan) / 1e9),
    bytes_per_idle_connection: joined ? (after - before) / joined : 0,
    server_cpu_us_per_join: joined ? (cpuJoins * 1e6) / joined : 0,
  }));

  for await (const line of createInterface({ input: process.stdin })) {
    if (!line.trim()) continue;
    const { rate, seconds, lead } = JSON.parse(line);
    const results = await ask({ cmd: "run", rate, seconds, lead: lead || 0 });
    const hist = new Array(FINE + COARSE).fill(0);
    let received = 0;
    for (const r of results) {
      received += r.received;
      r.hist.forEach((v, i) => (hist[i] += v));
    }
    console.log(JSON.stringify({ rate, delivered_per_s: received / seconds, p50_us: quantile(hist, 0.5), p99_us: quantile(hist, 0.99) }));
  }
  process.exit(0);
} else {
  const { Client } = await import("@colyseus/sdk");
  const { port, clients, offset, tls } = workerData;
  const rooms = [];
  let received = 0;
  let hist = new Array(FINE + COARSE).fill(0);
  let measureFrom = 0n;
  let measureEnd = 0n;
  let lastReceive = 0n;
  parentPort.on("message", async (msg) => {
    if (msg.cmd === "join") {
      const t0 = process.hrtime.bigint();
      await Promise.all(Array.from({ length: clients }, async () => {
        const client = new Client(`${tls ? "wss" : "ws"}://127.0.0.1:${port}`);
        const room = await client.joinOrCreate("relay", { maxClients: 4 });
        room.onMessage("e", (message) => {
          const now = process.hrtime.bigint();
          lastReceive = now;
          if (now < measureFrom || now > measureEnd) return;
          const bytes = message[1];
          const sent = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getBigInt64(0, true);
          received++;
          hist[bucket(Number(now - sent) / 1000)]++;
        });
        rooms.push(room);
      }));
      parentPort.postMessage({ joined: rooms.length, t0, t1: process.hrtime.bigint() });
    } else if (msg.cmd === "run") {
      received = 0;
      hist = new Array(FINE + COARSE).fill(0);
      const start = process.hrtime.bigint();
      measureFrom = start + BigInt(Math.round(msg.lead * 1e9));
      measureEnd = measureFrom + BigInt(Math.round(msg.seconds * 1e9));
      const total = msg.lead + msg.seconds;
      const sent = new Array(rooms.length).fill(0);
      // The same spread of the clients' sends over each period as the quorlan-rooms run.
      const phase = rooms.map((_, i) => ((offset + i) % 997) / 997);
      const payload = new Uint8Array(10);
      const view = new DataView(payload.buffer);
      await new Promise((resolve) => {
        const timer = setInterval(() => {
          const now = process.hrtime.bigint();
          const elapsed = Number(now - start) / 1e9;
          if (elapsed >= total) {
            clearInterval(timer);
            resolve();
            return;
          }
          for (let i = 0; i < rooms.length; i++) {
            const owed = Math.floor(msg.rate * elapsed + phase[i]);
            while (sent[i] < owed) {
              view.setBigInt64(0, process.hrtime.bigint(), true);
              rooms[i].send("e", payload);
              sent[i]++;
            }
          }
        }, 1);
      });
      // Let what is still on its way arrive (it is not counted), so the next step starts clean.
      const drainEnd = process.hrtime.bigint() + 20_000_000_000n;
      while (process.hrtime.bigint() - lastReceive < 200_000_000n && process.hrtime.bigint() < drainEnd) {
        await new Promise((r) => setTimeout(r, 20));
      }
      parentPort.postMessage({ received, hist });
    }
  });
}
