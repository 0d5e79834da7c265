/*
 * Keeps rooms, seats and live nodes in a Redis directory shared by the nodes, and decides there
 * whether a user gets a seat and on which node. Admissions go from an AdmissionCall through
 * Command and AdmitAll, which pipelines a batch, to Parse, which turns answers into Placements;
 * the other operations go through Script and Eval. Both paths share one connection, the loaded
 * script's hash, the last error and the earliest time to reconnect. They take no lock, so calls on
 * one object must not overlap. Refresh must be repeated within the ttl, or other nodes treat this
 * node's rooms as gone.
 */
#include "services/rooms/RedisDirectory.h"

#include <hiredis/hiredis.h>

#include <charconv>

namespace quorlan::rooms {
namespace {

// Goes to the script as ARGV[7] and starts the name of each key built there. Nodes see each
// other's rooms only while they use the same prefix on the same Redis server and database number.
constexpr char kPrefix[] = "quorlan:";

// Every directory operation, one script: it runs atomically in Redis, so no other node's
// operation comes between its reads and its writes.
//   ARGV: op, node id, address, port, ttl ms, user id, key prefix, version tag, room name,
//         max players, open, visible, hold ms, property count, then property key/value pairs
//         (create: the lobby properties; random: the expected ones); refresh: a count of
//         rooms, then each room as described above the refresh function.
// Keys: <prefix>node:<id> (heartbeat, the node's address), <prefix>room:<tag>:<name> (hash:
// node, addr, port, max, open, visible, n, order, p:<key> lobby properties, u:<user> seats,
// h:<user> seats held for a redirected user, valued with their deadline in ms),
// <prefix>joinable:<tag> (sorted set by creation order: open, visible rooms with a free seat),
// <prefix>holds:<tag> (sorted set of the users holding a seat, by deadline) with
// <prefix>held:<tag> (hash: user -> the room of the hold), <prefix>versions (the tags with a
// joinable set or holds), <prefix>order (creation counter). `n` counts seats and holds alike,
// so a room whose free seats are all held is full to every other user.
// The keys are derived inside the script, so it suits one Redis server, not Redis Cluster.
constexpr char kScript[] = R"LUA(
local op, me, addr, port = ARGV[1], ARGV[2], ARGV[3], ARGV[4]
local ttl, user, P, tag, name = tonumber(ARGV[5]), ARGV[6], ARGV[7], ARGV[8], ARGV[9]
local holdMs = tonumber(ARGV[13])
local PROPS = 15  -- the first property key; their count is ARGV[14]
local roomPrefix = P .. 'room:' .. tag .. ':'
local joinable = P .. 'joinable:' .. tag
local holds = P .. 'holds:' .. tag
local heldIn = P .. 'held:' .. tag
local liveCache = {}

-- One clock for every node: the directory's own.
local function nowMs()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end

local function alive(node)
  if node == nil then return false end
  if liveCache[node] == nil then
    liveCache[node] = redis.call('EXISTS', P .. 'node:' .. node) == 1
  end
  return liveCache[node]
end

local function fields(key)
  local flat = redis.call('HGETALL', key)
  local h = {}
  for i = 1, #flat, 2 do h[flat[i]] = flat[i + 1] end
  return h
end

local function reindex(rname, h)
  if h.visible == '1' and h.open == '1' and tonumber(h.n) < tonumber(h.max) then
    redis.call('ZADD', joinable, tonumber(h.order), rname)
    redis.call('SADD', P .. 'versions', tag)
  else
    redis.call('ZREM', joinable, rname)
  end
end

-- Gives back the seat `u` holds, if any (the hold's room may be gone already).
local function dropHold(u)
  local rname = redis.call('HGET', heldIn, u)
  if not rname then return end
  redis.call('HDEL', heldIn, u)
  redis.call('ZREM', holds, u)
  local key = roomPrefix .. rname
  if redis.call('HDEL', key, 'h:' .. u) == 1 then
    redis.call('HINCRBY', key, 'n', -1)
    reindex(rname, fields(key))
  end
end

-- Holds past their deadline free their seats, a bounded number a call.
local function expireHolds()
  for _, u in ipairs(redis.call('ZRANGEBYSCORE', holds, '-inf', nowMs(), 'LIMIT', 0, 200)) do
    dropHold(u)
  end
end

local function admit(key, rname, h, created)
  if h.node ~= me then
    -- The seat is held for this user until the deadline: the redirected join on the owner
    -- takes it, and nobody else can.
    local deadline = nowMs() + holdMs
    redis.call('HSET', key, 'h:' .. user, tostring(deadline))
    h.n = tostring(redis.call('HINCRBY', key, 'n', 1))
    redis.call('HSET', heldIn, user, rname)
    redis.call('ZADD', holds, deadline, user)
    redis.call('SADD', P .. 'versions', tag)
    reindex(rname, h)
    return {'elsewhere', 0, rname, h.addr, h.port}
  end
  if h['h:' .. user] then
    -- The user arrives at the seat held for them: it becomes theirs, the count stays.
    redis.call('HDEL', key, 'h:' .. user)
    redis.call('HDEL', heldIn, user)
    redis.call('ZREM', holds, user)
  else
    h.n = tostring(redis.call('HINCRBY', key, 'n', 1))
  end
  redis.call('HSET', key, 'u:' .. user, '1')
  redis.call('PEXPIRE', key, ttl)
  reindex(rname, h)
  local r = {'here', created, rname, '', '', h.max, h.open, h.visible}
  for k, v in pairs(h) do
    if string.sub(k, 1, 2) == 'p:' then r[#r + 1] = string.sub(k, 3); r[#r + 1] = v end
  end
  return r
end

local function join()
  local key = roomPrefix .. name
  -- A hold elsewhere is given up for this room; one here is what the join uses.
  if redis.call('HGET', heldIn, user) ~= name then dropHold(user) end
  local h = fields(key)
  if not alive(h.node) then return {'refused', 'not_found', name} end
  if h.open ~= '1' then return {'refused', 'closed', name} end
  if h['u:' .. user] then return {'refused', 'user_in', name} end
  if h['h:' .. user] then
    if h.node ~= me then return {'elsewhere', 0, name, h.addr, h.port} end
    return admit(key, name, h, 0)
  end
  if tonumber(h.n) >= tonumber(h.max) then return {'refused', 'full', name} end
  return admit(key, name, h, 0)
end

local function create()
  dropHold(user)
  local key = roomPrefix .. name
  local node = redis.call('HGET', key, 'node')
  if node then
    if alive(node) then return {'refused', 'exists', name} end
    -- The owner's heartbeat is gone, and its room with it: the name is free again.
    redis.call('DEL', key)
    redis.call('ZREM', joinable, name)
  end
  local h = {node = me, addr = addr, port = port, max = ARGV[10], open = ARGV[11],
             visible = ARGV[12], n = '0', order = tostring(redis.call('INCR', P .. 'order'))}
  local list = {}
  for k, v in pairs(h) do list[#list + 1] = k; list[#list + 1] = v end
  for i = 0, tonumber(ARGV[PROPS - 1]) - 1 do
    local k, v = 'p:' .. ARGV[PROPS + 2 * i], ARGV[PROPS + 1 + 2 * i]
    h[k] = v
    list[#list + 1] = k; list[#list + 1] = v
  end
  redis.call('HSET', key, unpack(list))
  return admit(key, name, h, 1)
end

local function random()
  -- A new search gives up the seat an earlier one held; it may well find that room again.
  dropHold(user)
  local wantMax = tonumber(ARGV[10])
  local wanted = tonumber(ARGV[PROPS - 1])
  local gone = {}
  local found = nil
  local start = 0
  while found == nil and start < 2000 do
    local names = redis.call('ZRANGE', joinable, start, start + 99)
    if #names == 0 then break end
    for _, rname in ipairs(names) do
      local key = roomPrefix .. rname
      local h = fields(key)
      if h.node == nil then
        gone[#gone + 1] = rname
      elseif alive(h.node) and (wantMax == 0 or tonumber(h.max) == wantMax)
          and not h['u:' .. user] and h.open == '1' and h.visible == '1'
          and tonumber(h.n) < tonumber(h.max) then
        local match = true
        for i = 0, wanted - 1 do
          if h['p:' .. ARGV[PROPS + 2 * i]] ~= ARGV[PROPS + 1 + 2 * i] then match = false; break end
        end
        if match then found = {key, rname, h}; break end
      end
    end
    start = start + #names
  end
  for _, rname in ipairs(gone) do redis.call('ZREM', joinable, rname) end
  if found == nil then return {'refused', 'no_match', ''} end
  return admit(found[1], found[2], found[3], 0)
end

local function release()
  local key = roomPrefix .. name
  local h = fields(key)
  if h.node ~= me then return 0 end
  if redis.call('HDEL', key, 'u:' .. user) == 1 then
    h.n = tostring(redis.call('HINCRBY', key, 'n', -1))
    reindex(name, h)
  end
  return 1
end

local function remove()
  local key = roomPrefix .. name
  if redis.call('HGET', key, 'node') == me then
    redis.call('DEL', key)
    redis.call('ZREM', joinable, name)
  end
  return 1
end

-- The rooms come as: tag, name, max, open, visible, property count, key/value pairs, seat
-- count, user ids.
local function refresh()
  redis.call('SET', P .. 'node:' .. me, addr .. ':' .. port, 'PX', ttl)
  local i = PROPS
  for _ = 1, tonumber(ARGV[PROPS - 1]) do
    local t, rname, max, open, visible = ARGV[i], ARGV[i + 1], ARGV[i + 2], ARGV[i + 3], ARGV[i + 4]
    local props = tonumber(ARGV[i + 5])
    local firstProp = i + 6
    local seats = tonumber(ARGV[firstProp + 2 * props])
    local firstSeat = firstProp + 2 * props + 1
    i = firstSeat + seats
    local key = P .. 'room:' .. t .. ':' .. rname
    local owner = redis.call('HGET', key, 'node')
    if owner == me then
      redis.call('PEXPIRE', key, ttl)
    elseif not owner then
      -- Lost by the directory while the room lives on here: published again, as it stands.
      local order = tostring(redis.call('INCR', P .. 'order'))
      local list = {'node', me, 'addr', addr, 'port', port, 'max', max, 'open', open,
                    'visible', visible, 'order', order, 'n', tostring(seats)}
      for k = 0, props - 1 do
        list[#list + 1] = 'p:' .. ARGV[firstProp + 2 * k]
        list[#list + 1] = ARGV[firstProp + 2 * k + 1]
      end
      for k = 0, seats - 1 do
        list[#list + 1] = 'u:' .. ARGV[firstSeat + k]
        list[#list + 1] = '1'
      end
      redis.call('HSET', key, unpack(list))
      redis.call('PEXPIRE', key, ttl)
      if visible == '1' and open == '1' and seats < tonumber(max) then
        redis.call('ZADD', P .. 'joinable:' .. t, tonumber(order), rname)
        redis.call('SADD', P .. 'versions', t)
      end
    end
  end
  -- Search entries whose room expired (its node died) are dropped, and so are holds past
  -- their deadline, a bounded number a call.
  for _, t in ipairs(redis.call('SMEMBERS', P .. 'versions')) do
    tag, roomPrefix, joinable = t, P .. 'room:' .. t .. ':', P .. 'joinable:' .. t
    holds, heldIn = P .. 'holds:' .. t, P .. 'held:' .. t
    expireHolds()
    local names = redis.call('ZRANGE', joinable, 0, 499)
    for _, rname in ipairs(names) do
      if redis.call('EXISTS', roomPrefix .. rname) == 0 then
        redis.call('ZREM', joinable, rname)
      end
    end
    if redis.call('ZCARD', joinable) == 0 and redis.call('ZCARD', holds) == 0 then
      redis.call('SREM', P .. 'versions', t)
    end
  end
  return 1
end

local function census()
  local out = {}
  for _, key in ipairs(redis.call('KEYS', P .. 'room:*')) do
    out[#out + 1] = 'room'; out[#out + 1] = redis.call('HGET', key, 'node') or ''
  end
  for _, key in ipairs(redis.call('KEYS', P .. 'node:*')) do
    out[#out + 1] = 'node'; out[#out + 1] = string.sub(key, #P + 6)
  end
  for _, key in ipairs(redis.call('KEYS', P .. 'joinable:*')) do
    local t = string.sub(key, #P + 10)
    for _, rname in ipairs(redis.call('ZRANGE', key, 0, -1)) do
      local live = redis.call('EXISTS', P .. 'room:' .. t .. ':' .. rname)
      out[#out + 1] = 'candidate'; out[#out + 1] = tostring(live)
    end
  end
  for _, key in ipairs(redis.call('KEYS', P .. 'holds:*')) do
    out[#out + 1] = 'holds'; out[#out + 1] = tostring(redis.call('ZCARD', key))
  end
  return out
end

if op == 'refresh' then return refresh() end
if op == 'leave' then redis.call('DEL', P .. 'node:' .. me); return 1 end
if op == 'census' then return census() end
if op == 'release' then return release() end
if op == 'remove' then return remove() end
expireHolds()
if op == 'create' then return create() end
if op == 'join' then return join() end
if op == 'join_or_create' then
  if redis.call('EXISTS', roomPrefix .. name) == 1 then
    local r = join()
    if r[2] ~= 'not_found' then return r end
  end
  return create()
end
if op == 'random' then return random() end
if op == 'unhold' then dropHold(user); return 1 end
return redis.error_reply('unknown directory operation ' .. op)
)LUA";

// Splits the time into whole seconds and a remainder in microseconds: 1500 ms gives tv_sec 1 and
// tv_usec 500000. The modulo keeps tv_usec below one million, as a timeval needs.
timeval ToTimeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(ms.count() / 1000);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>((ms.count() % 1000) * 1000);
    return tv;
}

// The version as it appears in key names: its length first, so "a:b" + "c" and "a" + "b:c"
// never share a key.
std::string VersionTag(const std::string& version) {
    // Version "a:b" with room "c" gives "3:a:b:c" in the room key, while version "a" with room
    // "b:c" gives "1:a:b:c". The script also cuts this tag back out of joinable keys for the
    // census, so it must be built the same way everywhere.
    return std::to_string(version.size()) + ":" + version;
}

// Leaves the address, port and settings of the Placement at their defaults; a caller has to look
// at `kind` before it reads them.
Placement Refusal(wire::ErrorCode code, std::string message) {
    Placement p;
    p.kind = Placement::Kind::Refused;
    p.error = code;
    p.message = std::move(message);
    return p;
}

// This answer does not prove that nothing happened: after a timeout the script may have run and
// given the user a seat or a hold.
Placement Unavailable(const std::string& why) {
    return Refusal(wire::DIRECTORY_UNAVAILABLE,
                   "The room directory cannot be reached (" + why + "); try again shortly.");
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace

// The leading letter keeps the type, so equal-looking values of different types stay apart: the u8
// 7 becomes "u7", the i32 7 "i7" and the text "7" "t7". The random search compares these encoded
// strings directly, so a value matches only with its type. A new kind of value needs a letter here
// and the same letter in DecodeValue.
std::string EncodeValue(const wire::PropertyValue& value) {
    switch (value.value_case()) {
        case wire::PropertyValue::kU8:
            return "u" + std::to_string(value.u8());
        case wire::PropertyValue::kI32:
            return "i" + std::to_string(value.i32());
        case wire::PropertyValue::kText:
            return "t" + value.text();
        case wire::PropertyValue::kFlag:
            return value.flag() ? "f1" : "f0";
        case wire::PropertyValue::VALUE_NOT_SET:
            break;
    }
    return "";
}

// The inverse of EncodeValue, but strict, since the text comes back from Redis: an unknown letter,
// a malformed number or one out of range gives nullopt, and Parse then leaves that property out of
// the settings.
std::optional<wire::PropertyValue> DecodeValue(const std::string& text) {
    if (text.empty()) return std::nullopt;
    wire::PropertyValue value;
    const std::string rest = text.substr(1);
    // The whole rest must be one number: "12x" stops before the end and fails, and so does a rest
    // without digits. The type of `out` sets the range, so 2147483648 fails for the i32.
    auto integer = [&rest](auto& out) {
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
        return ec == std::errc() && end == rest.data() + rest.size();
    };
    switch (text[0]) {
        case 'u': {
            std::uint32_t v = 0;
            // The wire type carries a u8 in 32 bits, so the range is checked by hand: "u255" is
            // accepted, "u256" is not.
            if (!integer(v) || v > 255) return std::nullopt;
            value.set_u8(v);
            return value;
        }
        case 'i': {
            std::int32_t v = 0;
            if (!integer(v)) return std::nullopt;
            value.set_i32(v);
            return value;
        }
        case 't':
            // Text is taken as it stands, with no escaping on either side; its length travels with
            // it, so zero bytes survive too.
            value.set_text(rest);
            return value;
        case 'f':
            if (rest != "0" && rest != "1") return std::nullopt;
            value.set_flag(rest == "1");
            return value;
        default:
            return std::nullopt;
    }
}

// Owns the hiredis connection. hiredis can return a context even when connecting failed, with
// `err` set, and that one has to be freed as well; the destructor does so when EnsureConnected
// returns early.
struct RedisDirectory::Context {
    redisContext* c = nullptr;
    ~Context() {
        if (c) redisFree(c);
    }
};

// Owns one hiredis reply together with its nested elements. It must not be copied: both copies
// would free the same reply.
struct RedisDirectory::Reply {
    redisReply* r = nullptr;
    ~Reply() {
        if (r) freeReplyObject(r);
    }
    // Reads one element of an array reply as text. Integers are converted, because the script
    // mixes both in one answer: the created mark arrives as the integer 1 and is compared as "1".
    // An index past the end is allowed, which lets Parse read fixed positions without checking the
    // size first. `r` must not be null.
    std::string Str(std::size_t i) const {
        if (r->type != REDIS_REPLY_ARRAY || i >= r->elements) return "";
        const redisReply* e = r->element[i];
        if (e->type == REDIS_REPLY_STRING || e->type == REDIS_REPLY_STATUS) {
            return std::string(e->str, e->len);
        }
        if (e->type == REDIS_REPLY_INTEGER) return std::to_string(e->integer);
        return "";
    }
    // A reply that is not an array counts as having no elements, so the loops over pairs in Parse
    // and Census do nothing with it.
    std::size_t Size() const { return r->type == REDIS_REPLY_ARRAY ? r->elements : 0; }
};

// Opens no connection; the first operation does that through EnsureConnected.
RedisDirectory::RedisDirectory(DirectoryOptions options) : options_(std::move(options)) {}

// Defined here because Context is complete only in this file, and the owning pointer needs the
// complete type to delete it. The destructor does not sign the node off: without Leave, its
// heartbeat stays in Redis until the ttl runs out.
RedisDirectory::~RedisDirectory() = default;

// Gives up the connection and starts the pause before the next attempt. Until `retryAt_`
// operations fail at once with the stored reason, instead of each waiting for a connect timeout.
// Resetting the context frees its error text, so callers pass a string copied from it.
void RedisDirectory::Drop(const std::string& why) {
    lastError_ = why;
    context_.reset();
    retryAt_ = std::chrono::steady_clock::now() + options_.retryPause;
}

// Returns true only with a connection that is authenticated, has its database selected and has the
// script loaded. An existing context is taken as good without asking the server; a broken one
// shows up at the next command, which drops it.
bool RedisDirectory::EnsureConnected() {
    if (context_) return true;
    if (std::chrono::steady_clock::now() < retryAt_) return false;  // lastError_ still says why
    auto context = std::make_unique<Context>();
    context->c = redisConnectWithTimeout(options_.redis.host.c_str(), options_.redis.port,
                                         ToTimeval(options_.connectTimeout));
    if (!context->c || context->c->err) {
        Drop("cannot connect to redis://" + options_.redis.host + ":" +
             std::to_string(options_.redis.port) + ": " +
             (context->c ? std::string(context->c->errstr) : "out of memory"));
        return false;
    }
    // The connect timeout covered only the connection attempt; from here on this limit applies to
    // waiting for the answer to a command.
    redisSetTimeout(context->c, ToTimeval(options_.callTimeout));
    // The context must be in place before the setup commands, because Run uses `context_`. If one
    // of them fails, Drop takes it away again, so a half-prepared connection is not kept.
    context_ = std::move(context);
    scriptSha_.clear();
    // The order matters: a server with a password refuses other commands before AUTH. Loading the
    // script on each new connection also covers a server that restarted and lost it.
    std::vector<std::vector<std::string>> setup;
    if (!options_.redis.password.empty()) setup.push_back({"AUTH", options_.redis.password});
    if (options_.redis.database != 0)
        setup.push_back({"SELECT", std::to_string(options_.redis.database)});
    setup.push_back({"SCRIPT", "LOAD", kScript});
    for (const auto& command : setup) {
        auto reply = Run(command);
        // Run has already dropped the connection and stored the reason.
        if (!reply) return false;
        if (reply->r->type == REDIS_REPLY_ERROR) {
            Drop("the directory refused " + command[0] + ": " +
                 std::string(reply->r->str, reply->r->len));
            return false;
        }
        // SCRIPT LOAD answers with the script's SHA1, the name by which EVALSHA calls it.
        if (command[0] == "SCRIPT") scriptSha_.assign(reply->r->str, reply->r->len);
    }
    lastError_.clear();
    return true;
}

namespace {

// A command's words as hiredis takes them; they point into `words`, which must outlive this.
struct Argv {
    // Pointers and lengths are parallel arrays. Passing the lengths lets names and values contain
    // spaces or zero bytes without being split or cut.
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;

    explicit Argv(const std::vector<std::string>& words) {
        for (const auto& w : words) {
            argv.push_back(w.data());
            lengths.push_back(w.size());
        }
    }
    int count() const { return static_cast<int>(argv.size()); }
};

}  // namespace

// Sends one command and waits for its answer, without connecting first: EnsureConnected itself
// calls this, so connecting here would recurse. Null means the connection is lost and already
// dropped. An error reported by Redis comes back as a normal reply, so callers must check its
// type.
std::unique_ptr<RedisDirectory::Reply> RedisDirectory::Run(const std::vector<std::string>& args) {
    if (!context_) return nullptr;
    Argv words(args);
    auto reply = std::make_unique<Reply>();
    reply->r = static_cast<redisReply*>(
        redisCommandArgv(context_->c, words.count(), words.argv.data(), words.lengths.data()));
    if (!reply->r) {
        // A timeout or a lost connection: the context cannot be used again.
        Drop(context_->c->errstr[0] != '\0' ? std::string(context_->c->errstr)
                                            : "no answer in time");
        return nullptr;
    }
    return reply;
}

// Puts the call in the form the script reads: "0" tells Redis that no keys are passed separately,
// so `op` becomes ARGV[1] and `args[0]` ARGV[2]. The words must follow the script's argument
// order, with placeholders for the ones an operation does not use.
std::unique_ptr<RedisDirectory::Reply> RedisDirectory::Script(
    const std::string& op, const std::vector<std::string>& args) {
    std::vector<std::string> command{"EVALSHA", scriptSha_, "0", op};
    command.insert(command.end(), args.begin(), args.end());
    return Eval(std::move(command));
}

// Runs one EVALSHA command, whose second word must be the hash. Null means no usable answer, with
// the reason in `lastError_`. Only NOSCRIPT leads to a second attempt, since the script then
// surely did not run; after a timeout it may have, and running an admission twice could count the
// user twice or refuse them as already present.
std::unique_ptr<RedisDirectory::Reply> RedisDirectory::Eval(std::vector<std::string> command) {
    if (!EnsureConnected()) return nullptr;
    // The command may have been built before the connection existed, when the hash was still empty
    // or old, so the current one is put in after connecting.
    command[1] = scriptSha_;
    auto reply = Run(command);
    if (reply && reply->r->type == REDIS_REPLY_ERROR &&
        std::string(reply->r->str, reply->r->len).rfind("NOSCRIPT", 0) == 0) {
        // The server restarted (or its scripts were flushed): load it again, once.
        context_.reset();
        // The context was reset without Drop, so no new retry pause begins and the connection can
        // be opened again at once. EnsureConnected then loads the script and stores its hash.
        if (!EnsureConnected()) return nullptr;
        command[1] = scriptSha_;
        reply = Run(command);
    }
    // The server answered, so the connection stays; only this operation fails. A second NOSCRIPT
    // ends here too.
    if (reply && reply->r->type == REDIS_REPLY_ERROR) {
        lastError_ =
            "the directory refused the operation: " + std::string(reply->r->str, reply->r->len);
        return nullptr;
    }
    if (reply) lastError_.clear();
    return reply;
}

// The first word of each call must match an operation name in the script's dispatch at its end.
// `settings` is present when a room may be created, and Command then takes the size and properties
// from it and not from the last two members.
AdmissionCall AdmissionCall::Create(const std::string& version, const std::string& name,
                                    const RoomSettings& settings, const std::string& userId) {
    return {"create", version, name, userId, settings, {}, 0};
}

// Without settings, Command sends zeros for size, open and visible and no properties; the script's
// join reads none of them.
AdmissionCall AdmissionCall::Join(const std::string& version, const std::string& name,
                                  const std::string& userId) {
    return {"join", version, name, userId, std::nullopt, {}, 0};
}

AdmissionCall AdmissionCall::JoinOrCreate(const std::string& version, const std::string& name,
                                          const RoomSettings& settings, const std::string& userId) {
    return {"join_or_create", version, name, userId, settings, {}, 0};
}

// The name stays empty, as the script chooses the room. `expected` travels in the places that
// lobby properties have in a create, and a `maxPlayers` of 0 accepts rooms of whatever size.
AdmissionCall AdmissionCall::JoinRandom(const std::string& version,
                                        const std::map<std::string, wire::PropertyValue>& expected,
                                        std::uint32_t maxPlayers, const std::string& userId) {
    return {"random", version, "", userId, std::nullopt, expected, maxPlayers};
}

// Builds the complete command in the order the script reads it. Three words come before the
// script's arguments, so command[i] is ARGV[i - 2]: `op` at index 3 is ARGV[1], the property count
// at 16 is ARGV[14] and the first property key at 17 is ARGV[15]. A word added or moved here
// shifts what follows and needs the same change in the script, in Refresh and in its PROPS
// constant.
std::vector<std::string> RedisDirectory::Command(const AdmissionCall& call) const {
    const auto* settings = call.settings ? &*call.settings : nullptr;
    std::vector<std::string> command{"EVALSHA",
                                     scriptSha_,
                                     "0",
                                     call.op,
                                     options_.nodeId,
                                     options_.advertisedAddress,
                                     std::to_string(options_.advertisedPort),
                                     std::to_string(options_.ttl.count()),
                                     call.userId,
                                     kPrefix,
                                     VersionTag(call.version),
                                     call.name};
    const auto& table = settings ? settings->lobbyProperties : call.expected;
    command.push_back(std::to_string(settings ? settings->maxPlayers : call.maxPlayers));
    command.push_back(settings && settings->isOpen ? "1" : "0");
    command.push_back(settings && settings->isVisible ? "1" : "0");
    // How long the script keeps a seat for a user it sends to another node; it is used only when
    // the chosen room belongs to one.
    command.push_back(std::to_string(options_.seatHold.count()));
    // The count must come before the pairs: the script reads exactly this many and has no other
    // mark for their end.
    command.push_back(std::to_string(table.size()));
    for (const auto& [key, value] : table) {
        command.push_back(key);
        command.push_back(EncodeValue(value));
    }
    return command;
}

// Runs a batch in one round trip: the commands are queued first, then the answers are read in the
// same order, so answer i belongs to calls[i]. The result has one Placement per call, also when
// the connection fails halfway. Each script run is atomic, but the batch is not: other nodes'
// operations may come between two of its calls.
std::vector<Placement> RedisDirectory::AdmitAll(const std::vector<AdmissionCall>& calls) {
    // Starts each place as a refusal, so a call without an answer cannot pass for an admission.
    std::vector<Placement> placements(calls.size(), Unavailable(""));
    std::vector<bool> again(calls.size(), false);  // the server had lost the script
    if (!EnsureConnected()) {
        for (auto& p : placements) p = Unavailable(lastError_);
        return placements;
    }
    {
        for (const auto& call : calls) {
            const auto command = Command(call);
            Argv words(command);
            // hiredis copies the words into its output buffer, so `command` and `words` may end
            // with each turn of the loop. The buffer is sent when the first answer is asked for.
            redisAppendCommandArgv(context_->c, words.count(), words.argv.data(),
                                   words.lengths.data());
        }
        bool reload = false;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Declared inside the loop so that each answer is freed before the next; if reading
            // fails it still holds null and frees nothing.
            Reply reply;
            void* raw = nullptr;
            if (redisGetReply(context_->c, &raw) != REDIS_OK) {
                // A timeout or a lost connection: the context cannot be used again, and the
                // answers still owed are lost with it (never sent again: the script may
                // have run).
                Drop(context_->c->errstr[0] != '\0' ? std::string(context_->c->errstr)
                                                    : "no answer in time");
                // Answers before i are kept. If the third of five fails, the first two placements
                // stand and the last three become unavailable.
                for (std::size_t k = i; k < calls.size(); ++k)
                    placements[k] = Unavailable(lastError_);
                break;
            }
            reply.r = static_cast<redisReply*>(raw);
            const bool error = reply.r->type == REDIS_REPLY_ERROR;
            const std::string text = error ? std::string(reply.r->str, reply.r->len) : "";
            if (error && text.rfind("NOSCRIPT", 0) == 0) {
                // The loop goes on, because the answers to the later commands are still waiting on
                // this connection and must be read before it is reset.
                reload = again[i] = true;  // run again below, once the script is loaded again
                continue;
            }
            if (error) {
                lastError_ = "the directory refused the operation: " + text;
                // An error answer concerns only its own call; the connection and the rest of the
                // batch go on.
                placements[i] = Unavailable(lastError_);
            } else {
                lastError_.clear();
                placements[i] = Parse(reply);
            }
        }
        if (reload) context_.reset();  // the server restarted, or its scripts were flushed
    }
    // A script the server did not have ran nowhere: those calls go again, one by one, with
    // the script loaded again.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!again[i]) continue;
        // The first of these calls connects again and loads the script, and the following ones
        // reuse that connection. If the connection was dropped meanwhile, the retry pause makes
        // Eval fail at once.
        auto reply = Eval(Command(calls[i]));
        placements[i] = reply ? Parse(*reply) : Unavailable(lastError_);
    }
    return placements;
}

// Reads the script's answer by position: kind at 0, reason or created mark at 1, and the room name
// at 2 in each kind. "elsewhere" has address and port at 3 and 4; "here" has size, open and
// visible at 5 to 7 and property pairs from 8. A change to the tables the script returns must be
// made here too.
Placement RedisDirectory::Parse(const Reply& reply) const {
    const std::string kind = reply.Str(0);
    const std::string roomName = reply.Str(2);
    if (kind == "refused") {
        const std::string why = reply.Str(1);
        if (why == "not_found") {
            return Refusal(wire::ROOM_NOT_FOUND, "Room " + Quoted(roomName) + " does not exist.");
        }
        if (why == "closed") {
            return Refusal(wire::ROOM_CLOSED, "Room " + Quoted(roomName) + " is closed.");
        }
        if (why == "user_in") {
            return Refusal(wire::USER_ALREADY_IN_ROOM,
                           "This user is already in room " + Quoted(roomName) + ".");
        }
        if (why == "full")
            return Refusal(wire::ROOM_FULL, "Room " + Quoted(roomName) + " is full.");
        if (why == "exists") {
            return Refusal(wire::ROOM_EXISTS, "Room " + Quoted(roomName) + " already exists.");
        }
        // Takes the script's "no_match", and also a reason not listed above; a new reason needs
        // its own case before this line.
        return Refusal(wire::NO_MATCH_FOUND, "No match found.");
    }
    Placement p;
    p.roomName = roomName;
    if (kind == "elsewhere") {
        p.kind = Placement::Kind::Elsewhere;
        p.address = reply.Str(3);
        // A failed conversion leaves `port` at 0, which the check below refuses together with
        // values over 65535, so the narrowing to 16 bits loses nothing.
        unsigned port = 0;
        const std::string text = reply.Str(4);
        std::from_chars(text.data(), text.data() + text.size(), port);
        if (p.address.empty() || port == 0 || port > 65535) {
            return Unavailable("the directory names no address for room " + Quoted(roomName));
        }
        p.port = static_cast<std::uint16_t>(port);
        return p;
    }
    if (kind != "here") return Unavailable("the directory gave an answer of unknown kind");
    p.kind = Placement::Kind::Here;
    p.created = reply.Str(1) == "1";
    unsigned max = 0;
    const std::string maxText = reply.Str(5);
    std::from_chars(maxText.data(), maxText.data() + maxText.size(), max);
    // These settings come from the directory and not from the caller's request: a user who joins
    // an existing room gets the values it was created with.
    p.settings.maxPlayers = max;
    p.settings.isOpen = reply.Str(6) == "1";
    p.settings.isVisible = reply.Str(7) == "1";
    // Keys and values alternate, and the bound `i + 1` skips a key without a value. With 12
    // elements the pairs are 8/9 and 10/11.
    for (std::size_t i = 8; i + 1 < reply.Size(); i += 2) {
        if (auto value = DecodeValue(reply.Str(i + 1))) {
            p.settings.lobbyProperties[reply.Str(i)] = *value;
        }
    }
    return p;
}

// Creates the room on this node and seats the user in the same script run, so its count goes from
// 0 to 1. A taken name is refused only while its owner's heartbeat exists; otherwise the old entry
// is deleted and the name reused. A hold the user has elsewhere is given up even if the create is
// then refused.
Placement RedisDirectory::Create(const std::string& version, const std::string& name,
                                 const RoomSettings& settings, const std::string& userId) {
    return AdmitAll({AdmissionCall::Create(version, name, settings, userId)}).front();
}

// For a room on another node the script holds a seat before it answers Elsewhere. With 3 of 4
// seats taken, the hold raises the count to 4 and the room leaves the search; when the user joins
// on the owner, the hold becomes the seat and the count stays 4. Asking again meanwhile neither
// counts twice nor extends the deadline. The closed check comes first, so a hold does not admit
// into a room closed since.
Placement RedisDirectory::Join(const std::string& version, const std::string& name,
                               const std::string& userId) {
    return AdmitAll({AdmissionCall::Join(version, name, userId)}).front();
}

// Both steps happen in one script run, so two users asking for the same new name cannot both
// create it. Only a missing room or one whose owner has no heartbeat leads to a create; a full or
// closed room is answered with that refusal, and for an existing room the settings are ignored.
Placement RedisDirectory::JoinOrCreate(const std::string& version, const std::string& name,
                                       const RoomSettings& settings, const std::string& userId) {
    return AdmitAll({AdmissionCall::JoinOrCreate(version, name, settings, userId)}).front();
}

// Searches from the oldest joinable room on, in pages of 100 and up to 2000 entries, and takes the
// first whose expected properties all match. Rooms the user already sits in are skipped. Entries
// without a room are removed only after the search, as removing them earlier would shift the pages
// and skip rooms.
Placement RedisDirectory::JoinRandom(const std::string& version,
                                     const std::map<std::string, wire::PropertyValue>& expected,
                                     std::uint32_t maxPlayers, const std::string& userId) {
    return AdmitAll({AdmissionCall::JoinRandom(version, expected, maxPlayers, userId)}).front();
}

// Frees a seat in a room this node owns. The count goes down only if the user's entry was really
// there, so releasing twice changes nothing. True means that the script answered, not that a seat
// was freed: a room owned by another node is left alone and also gives true.
bool RedisDirectory::Release(const std::string& version, const std::string& name,
                             const std::string& userId) {
    return Script("release", {options_.nodeId, "", "", "0", userId, kPrefix, VersionTag(version),
                              name}) != nullptr;
}

// Frees the held seat before its deadline, so others can take it at once. The version is enough to
// find it, since the directory keeps at most one hold per user and version. A user without a hold
// changes nothing and still gives true.
bool RedisDirectory::GiveUpHold(const std::string& version, const std::string& userId) {
    return Script("unhold", {options_.nodeId, "", "", "0", userId, kPrefix, VersionTag(version),
                             ""}) != nullptr;
}

// Deletes the room only if this node owns it, so a late call cannot remove a room that another
// node has since created under the name. Holds on it remain listed until dropped or expired; the
// script then finds no seat to give back and leaves the counts alone.
bool RedisDirectory::Remove(const std::string& version, const std::string& name) {
    return Script("remove", {options_.nodeId, "", "", "0", "", kPrefix, VersionTag(version),
                             name}) != nullptr;
}

// Renews this node's heartbeat and the ttl of its rooms. It must also run before the first room is
// created, because a join finds no room whose owner has no heartbeat. For a room still listed as
// this node's only the ttl changes; the settings and users sent here are used when the entry is
// missing and has to be published again. A name now owned by another node is left to it.
bool RedisDirectory::Refresh(const std::vector<RoomListing>& ownRooms) {
    // With the operation word in front, these 13 words fill ARGV[2] to ARGV[14]. The last is the
    // number of rooms, in the place where an admission has its property count, and the first room
    // starts at ARGV[15].
    std::vector<std::string> args{options_.nodeId,
                                  options_.advertisedAddress,
                                  std::to_string(options_.advertisedPort),
                                  std::to_string(options_.ttl.count()),
                                  "",
                                  kPrefix,
                                  "",
                                  "",
                                  "0",
                                  "0",
                                  "0",
                                  "0",
                                  std::to_string(ownRooms.size())};
    for (const auto& room : ownRooms) {
        args.push_back(VersionTag(room.version));
        args.push_back(room.name);
        args.push_back(std::to_string(room.settings.maxPlayers));
        args.push_back(room.settings.isOpen ? "1" : "0");
        args.push_back(room.settings.isVisible ? "1" : "0");
        args.push_back(std::to_string(room.settings.lobbyProperties.size()));
        for (const auto& [key, value] : room.settings.lobbyProperties) {
            args.push_back(key);
            args.push_back(EncodeValue(value));
        }
        // The number of users follows the properties and tells the script where the next room
        // begins. It also becomes the seat count of a room published again, so it must equal the
        // number of ids after it.
        args.push_back(std::to_string(room.userIds.size()));
        args.insert(args.end(), room.userIds.begin(), room.userIds.end());
    }
    return Script("refresh", args) != nullptr;
}

// Deletes only the heartbeat. The room entries stay until their ttl ends, but joins no longer find
// them and a create may take over their names. A later Refresh would bring the node back, so this
// belongs after the last one.
void RedisDirectory::Leave() {
    Script("leave", {options_.nodeId, "", "", "0", "", kPrefix, "", ""});
}

// Counts what the directory holds at one moment, as the script runs without interruption. It
// searches with KEYS, which walks the whole key space while other clients wait, so its cost grows
// with the database. An unreachable directory gives an empty census, which looks the same as an
// empty directory.
DirectoryCensus RedisDirectory::Census() {
    DirectoryCensus census;
    auto reply = Script("census", {options_.nodeId, "", "", "0", "", kPrefix, "", ""});
    if (!reply) return census;
    // The answer is a flat list of kind and value pairs; "room" and "node" carry a node id,
    // "candidate" a 1 or 0 and "holds" a number.
    for (std::size_t i = 0; i + 1 < reply->Size(); i += 2) {
        const std::string kind = reply->Str(i);
        const std::string value = reply->Str(i + 1);
        if (kind == "room") {
            ++census.roomsByNode[value];
        } else if (kind == "node") {
            census.liveNodes.push_back(value);
        } else if (kind == "candidate") {
            ++census.candidates;
            // A 0 means that the search index still lists a room whose entry is gone, for instance
            // after its node died; Refresh and the random search remove such entries.
            if (value == "0") ++census.danglingCandidates;
        } else if (kind == "holds") {
            // One pair comes per version, so the numbers are added up. The census does not expire
            // holds first, so some counted here may be past their deadline.
            census.heldSeats += static_cast<std::size_t>(std::stoul(value));
        }
    }
    return census;
}

}  // namespace quorlan::rooms
