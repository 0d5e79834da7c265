// The room service benchmark's workload against a Colyseus relay room: K rooms x 4 clients,
// each sending 10-byte messages (8-byte monotonic send time + 2 bytes) at F per second; the
// relay forwards each to the other three. Prints one JSON line of figures.
//
// node --experimental-websocket load.mjs --port P --rooms K --workers W --seconds S
//      --latency-delivered 30000 --ramp 10,20,40,... --server-pid PID
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { readFileSync } from "node:fs";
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
  let seconds = Number(args.seconds || 3);
  const serverPid = Number(args["server-pid"] || 0);
  const latencyDelivered = Number(args["latency-delivered"] || 30000);
  const ramp = String(args.ramp || "10,20,40,80,160,320,640").split(",").map(Number);
  const clients = rooms * 4;
  const rss = () => {
    if (!serverPid) return 0;
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${serverPid}/status`, "utf8"));
    return m ? Number(m[1]) * 1024 : 0;
  };
  const pool = [];
  for (let w = 0; w < workers; w++) {
    const share = Math.floor(clients / workers) + (w < clients % workers ? 1 : 0);
    pool.push(new Worker(fileURLToPath(import.meta.url), { workerData: { port, clients: share } }));
  }
  const ask = (message) => Promise.all(pool.map((w) => new Promise((resolve) => {
    w.once("message", resolve);
    w.postMessage(message);
  })));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  const before = rss();
  const joins = await ask({ cmd: "join" });
  const joined = joins.reduce((a, r) => a + r.joined, 0);
  const joinSpan = Math.max(...joins.map((r) => Number(r.t1))) - Math.min(...joins.map((r) => Number(r.t0)));
  await sleep(1000);
  const after = rss();

  async function run(rate) {
    const results = await ask({ cmd: "run", rate, seconds });
    const hist = new Array(FINE + COARSE).fill(0);
    let received = 0;
    for (const r of results) {
      received += r.received;
      r.hist.forEach((v, i) => (hist[i] += v));
    }
    await sleep(300);
    return { rate, delivered_per_s: received / seconds, p50_us: quantile(hist, 0.5), p99_us: quantile(hist, 0.99) };
  }
  const latencyRate = latencyDelivered / (joined * 3);
  const measuredSeconds = seconds;
  seconds = 1;
  await run(latencyRate);  // unmeasured warm-up, as in the quorlan-rooms run
  seconds = measuredSeconds;
  const latency = await run(latencyRate);
  const steps = [];
  for (const rate of ramp) {
    const step = await run(rate);
    steps.push(step);
    if (step.delivered_per_s < 0.8 * rate * joined * 3) break;
  }
  console.log(JSON.stringify({
    clients: joined,
    joins_per_s: joined / (Number(joinSpan) / 1e9),
    bytes_per_idle_connection: joined ? (after - before) / joined : 0,
    latency,
    saturation_delivered_per_s: Math.max(...steps.map((s) => s.delivered_per_s)),
    ramp: steps,
  }));
  process.exit(0);
} else {
  const { Client } = await import("@colyseus/sdk");
  const { port, clients } = workerData;
  const rooms = [];
  let received = 0;
  let hist = new Array(FINE + COARSE).fill(0);
  let measuring = false;
  let measureEnd = 0n;
  parentPort.on("message", async (msg) => {
    if (msg.cmd === "join") {
      const t0 = process.hrtime.bigint();
      await Promise.all(Array.from({ length: clients }, async () => {
        const client = new Client(`ws://127.0.0.1:${port}`);
        const room = await client.joinOrCreate("relay", { maxClients: 4 });
        room.onMessage("e", (message) => {
          const now = process.hrtime.bigint();
          if (!measuring || now > measureEnd) return;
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
      measuring = true;
      const start = process.hrtime.bigint();
      measureEnd = start + BigInt(Math.round(msg.seconds * 1e9));
      const sent = new Array(rooms.length).fill(0);
      const payload = new Uint8Array(10);
      const view = new DataView(payload.buffer);
      await new Promise((resolve) => {
        const timer = setInterval(() => {
          const now = process.hrtime.bigint();
          const elapsed = Number(now - start) / 1e9;
          if (elapsed >= msg.seconds) {
            clearInterval(timer);
            resolve();
            return;
          }
          const owed = Math.floor(msg.rate * elapsed);
          for (let i = 0; i < rooms.length; i++) {
            while (sent[i] < owed) {
              view.setBigInt64(0, process.hrtime.bigint(), true);
              rooms[i].send("e", payload);
              sent[i]++;
            }
          }
        }, 1);
      });
      // Let what is still on its way arrive (it is not counted), then report.
      await new Promise((r) => setTimeout(r, 200));
      measuring = false;
      parentPort.postMessage({ received, hist });
    }
  });
}
