// Game messages per second from a loopback game server into a receive handler, side by side in
// one run for three clients of the same server (orvan-devserver --game-port, flooding every
// connection after its start frame):
//   orvan  the host's game connection (NetManager, TCPClient, the WebSocket client) into a Lua
//          receive handler that reads the message number and touches the body, driven by a
//          frame loop that pumps the main-thread queue and calls NetManager.Update from Lua;
//   node   Node.js with the npm "ws" package, the same framing, a JavaScript handler (bench/node);
//   bare   a Beast client that reads the messages and discards them without Lua (the limit).
// For 64-byte and 4 KB bodies, over 1 and 100 connections. Each client runs in its own process, so
// that its peak memory is its own. Prints messages per second, the ratios, and the peak memory.
//
//   net_bench [--quick]                 the whole comparison
//   net_bench client orvan|bare PORT CONNS PER   one client run (what the driver starts)
#include <lua.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio: its coroutine header uses std::exchange
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/devserver_child.h"
#include "engine/core/main_thread_queue.h"
#include "engine/lua/lua_server.h"
#include "engine/net/websocket_client.h"
#include "host/net/net_manager.h"
#include "host/net/net_manager_lua.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

long PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void PrintResult(long msgs, double seconds) {
  std::printf("{\"msgs\":%ld,\"seconds\":%.6f,\"peakKb\":%ld}\n", msgs, seconds, PeakKb());
  std::fflush(stdout);
}

// ---- the host's client ----
int RunOrvan(int port, int conns, int per) {
  engine::lua::LuaServer lua;
  lua_State* L = lua.L();
  OrvanClient::BindNetManager(L);
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
  std::string setup = R"(
    net = OrvanClient.NetManager.GetInstance()
    -- Locals, as the Node client's counters are module-level lets rather than globals.
    local count, sum, opened, failed = 0, 0, 0, 0
    local function onRecv(id, cmd, body) count = count + 1; sum = sum + cmd + #body + body:byte(1) end
    local function onConnect(id, host, port) opened = opened + 1 end
    local function onReconnect(id, code) failed = failed + 1 end
    net:Start()
    net:RegisterLuaHandler(onConnect, onReconnect, onReconnect, onRecv)
    ids = {}
    for i = 1, CONNS do ids[i] = net:Connect("URL", 0, false) end
    function go() for i = 1, #ids do net:SendLuaProtobuf(ids[i], 1, "go") end end
    function frame() net:Update(); return count, opened, failed end
  )";
  setup.replace(setup.find("CONNS"), 5, std::to_string(conns));
  setup.replace(setup.find("URL"), 3, url);
  if (luaL_dostring(L, setup.c_str()) != LUA_OK) {
    std::fprintf(stderr, "orvan client: %s\n", lua_tostring(L, -1));
    return 1;
  }
  const long total = static_cast<long>(conns) * per;
  // One frame of the game loop: the main-thread completions (socket events), then the scripts.
  auto frame = [&](long& count, long& opened, long& failed) {
    engine::MainThreadQueue::RunPending();
    lua_getglobal(L, "frame");
    lua_pcall(L, 0, 3, 0);
    count = lua_tointeger(L, -3);
    opened = lua_tointeger(L, -2);
    failed = lua_tointeger(L, -1);
    lua_pop(L, 3);
  };
  long count = 0, opened = 0, failed = 0;
  while (opened < conns) {
    frame(count, opened, failed);
    if (failed) {
      std::fprintf(stderr, "orvan client: a connection failed\n");
      return 1;
    }
    std::this_thread::yield();
  }
  const auto start = Clock::now();
  luaL_dostring(L, "go()");
  // A frame with nothing queued sleeps a little, as a frame loop does between frames, so that
  // the network worker keeps its core.
  const int idleUs = std::getenv("NET_BENCH_IDLE_US") ? std::atoi(std::getenv("NET_BENCH_IDLE_US")) : 200;
  while (count < total && !failed) {
    frame(count, opened, failed);
    if (engine::MainThreadQueue::PendingCount() == 0) std::this_thread::sleep_for(std::chrono::microseconds(idleUs));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  PrintResult(count, seconds);
  OrvanClient::NetManager::DestroyInstance();
  engine::WebSocketClient::Shutdown();
  return failed ? 1 : 0;
}

// ---- the bare Beast client: the limit ----
class BareConn : public std::enable_shared_from_this<BareConn> {
 public:
  BareConn(asio::io_context& io, long& count) : ws_(io), count_(count) {}
  void Open(const tcp::endpoint& ep) {
    ws_.next_layer().connect(ep);
    ws_.next_layer().set_option(tcp::no_delay(true));
    ws_.handshake("127.0.0.1", "/");
    ws_.binary(true);
  }
  void Go() {
    static const uint8_t start[] = {1, 0, 'g', 'o'};
    ws_.write(asio::buffer(start));
    Read();
  }
  void Close() {
    beast::error_code ec;
    ws_.next_layer().close(ec);
  }

 private:
  void Read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->buf_.consume(self->buf_.size());
      ++self->count_;
      self->Read();
    });
  }
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buf_;
  long& count_;
};

int RunBare(int port, int conns, int per) {
  asio::io_context io;
  long count = 0;
  const long total = static_cast<long>(conns) * per;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  std::vector<std::shared_ptr<BareConn>> all;
  for (int i = 0; i < conns; ++i) {
    all.push_back(std::make_shared<BareConn>(io, count));
    all.back()->Open(ep);
  }
  const auto start = Clock::now();
  for (auto& c : all) c->Go();
  while (count < total && io.run_one() > 0) {
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  PrintResult(count, seconds);
  for (auto& c : all) c->Close();
  return 0;
}

// ---- the driver ----
struct Result {
  bool ok = false;
  double rate = 0;  // messages per second
  long peakKb = 0;
};

std::string Capture(const std::vector<std::string>& argv, const std::string& cwd = "") {
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

double Number(const std::string& json, const std::string& key) {
  auto p = json.find("\"" + key + "\":");
  return p == std::string::npos ? 0 : std::atof(json.c_str() + p + key.size() + 3);
}

Result Parse(const std::string& line, long expected) {
  Result r;
  if (line.empty() || static_cast<long>(Number(line, "msgs")) != expected) return r;
  double seconds = Number(line, "seconds");
  r.ok = seconds > 0;
  r.rate = r.ok ? expected / seconds : 0;
  r.peakKb = static_cast<long>(Number(line, "peakKb"));
  return r;
}

bool PostScript(int port, const std::string& body) {
  try {
    asio::io_context io;
    beast::tcp_stream s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    beast::http::request<beast::http::string_body> req{beast::http::verb::post, "/script", 11};
    req.set(beast::http::field::host, "127.0.0.1");
    req.body() = body;
    req.prepare_payload();
    beast::http::write(s, req);
    beast::flat_buffer buf;
    beast::http::response<beast::http::string_body> res;
    beast::http::read(s, buf, res);
    return res.result_int() == 200;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "net_bench: script: %s\n", ex.what());
    return false;
  }
}

bool NodeReady(const std::filesystem::path& dir) {
  if (std::filesystem::exists(dir / "node_modules" / "ws")) return true;
  std::fprintf(stderr, "net_bench: installing the ws package (npm install in %s)\n", dir.c_str());
  Capture({"npm", "install", "--no-audit", "--no-fund", "--silent"}, dir.string());
  return std::filesystem::exists(dir / "node_modules" / "ws");
}

int Drive(bool quick) {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  const std::filesystem::path build = self.parent_path().parent_path();
  const std::string devserver = (build / "tools" / "orvan-devserver" / "orvan-devserver").string();
  const std::filesystem::path nodeDir = std::filesystem::path(ORVAN_SOURCE_DIR) / "bench" / "node";
  DevServerChild server = StartDevServer(devserver, {"--game-port", "0", "--game-no-echo"}, "game-port");
  if (server.port == 0) {
    std::fprintf(stderr, "net_bench: cannot start %s\n", devserver.c_str());
    return 1;
  }
  const bool node = NodeReady(nodeDir);
  if (!node) std::fprintf(stderr, "net_bench: no Node.js ws package: the node column is left out\n");

  struct Case {
    int size, conns;
    long total;
  };
  const long scale = quick ? 10 : 1;
  const Case cases[] = {{64, 1, 400000 / scale}, {64, 100, 400000 / scale}, {4096, 1, 100000 / scale},
                        {4096, 100, 100000 / scale}};
  const int runs = quick ? 1 : 3;
  std::printf("%-14s %14s %14s %14s %9s %9s %12s %12s\n", "case", "orvan msg/s", "node msg/s", "bare msg/s",
              "orv/node", "orv/bare", "orvan peak", "node peak");
  for (const auto& c : cases) {
    const int per = static_cast<int>(c.total / c.conns);
    const long expected = static_cast<long>(per) * c.conns;
    PostScript(server.port, R"([{"after":1},{"send":[{"cmd":4660,"size":)" + std::to_string(c.size) +
                                R"(}],"count":)" + std::to_string(per) + "}]");
    const std::vector<std::string> args{std::to_string(server.port), std::to_string(c.conns), std::to_string(per)};
    // Median of `runs` rates, the three clients taking turns so that drift hits them alike.
    std::vector<double> o, n, b;
    long op = 0, np = 0;
    for (int i = 0; i < runs; ++i) {
      Result ro = Parse(Capture({self.string(), "client", "orvan", args[0], args[1], args[2]}), expected);
      Result rb = Parse(Capture({self.string(), "client", "bare", args[0], args[1], args[2]}), expected);
      Result rn = node ? Parse(Capture({"node", (nodeDir / "client.js").string(), args[0], args[1], args[2]}), expected)
                       : Result{};
      if (ro.ok) o.push_back(ro.rate), op = std::max(op, ro.peakKb);
      if (rb.ok) b.push_back(rb.rate);
      if (rn.ok) n.push_back(rn.rate), np = std::max(np, rn.peakKb);
    }
    auto median = [](std::vector<double> v) {
      if (v.empty()) return 0.0;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double mo = median(o), mn = median(n), mb = median(b);
    char name[32];
    std::snprintf(name, sizeof name, "%s x%d", c.size == 64 ? "64 B" : "4 KB", c.conns);
    std::printf("%-14s %14.0f %14.0f %14.0f %9.2f %9.2f %9ld KB %9ld KB\n", name, mo, mn, mb, mn > 0 ? mo / mn : 0,
                mb > 0 ? mo / mb : 0, op, np);
    std::fflush(stdout);
  }
  // Memory per connection: peak of 100 connections against 1, each receiving one 64-byte message.
  PostScript(server.port, R"([{"after":1},{"send":[{"cmd":4660,"size":64}]}])");
  auto peakOf = [&](bool orvan, int conns) {
    std::vector<std::string> a{std::to_string(server.port), std::to_string(conns), "1"};
    Result r = orvan ? Parse(Capture({self.string(), "client", "orvan", a[0], a[1], a[2]}), conns)
                     : Parse(Capture({"node", (nodeDir / "client.js").string(), a[0], a[1], a[2]}), conns);
    return r.ok ? r.peakKb : 0L;
  };
  const long o1 = peakOf(true, 1), o100 = peakOf(true, 100);
  const long n1 = node ? peakOf(false, 1) : 0, n100 = node ? peakOf(false, 100) : 0;
  std::printf("peak memory: orvan %ld KB with 1 connection, %ld KB with 100 (%.1f KB per connection); "
              "node %ld KB, %ld KB (%.1f KB per connection)\n",
              o1, o100, (o100 - o1) / 99.0, n1, n100, (n100 - n1) / 99.0);
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::string(argv[1]) == "client") {
    const std::string kind = argv[2];
    const int port = std::atoi(argv[3]), conns = std::atoi(argv[4]), per = std::atoi(argv[5]);
    if (kind == "orvan") return RunOrvan(port, conns, per);
    if (kind == "bare") return RunBare(port, conns, per);
    return 2;
  }
  bool quick = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--quick") quick = true;
  return Drive(quick);
}
