// JsonConverter::ParseJsonToLua against lua-cjson's decode, in one Lua 5.4 state, on three
// payloads: a small flat server answer, a 100 KB nested document and a 5 MB array of records.
// Prints the time ratio per payload after the runs.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/platform/json_converter_lua.h"

namespace {

// Deterministic pseudo-random numbers, so every run decodes the same bytes.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    // Unsigned arithmetic wraps modulo 2^64, which the generator relies on. The shift keeps the
    // top 31 bits, since the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  // The result lies in 0 to n - 1, so n must not be zero.
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// One entry has bytes above 0x7F, so the decoders meet non-ASCII text too. The 12 below has to
// match the length of the array.
std::string Word(Lcg& r) {
  static const char* kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                 "\xE5\x89\x91\xE5\xAE\xA2", "mage", "knight", "rogue"};
  return kWords[r.Below(12)];
}

std::string SmallAnswer() {
  return R"({"code":"2000","client_ver":"10203","res_uri":"https://cdn.example.org/res/android/",)"
         R"("message":"ok","server_time":1700000000,"notice":false})";
}

// Appends one object to `out` and calls itself for nested ones with depth reduced by one, so a
// call with depth 4 produces at most five levels of objects.
void Nested(Lcg& r, int depth, std::string& out) {
  out += '{';
  // Three to six members.
  const int members = 3 + static_cast<int>(r.Below(4));
  for (int i = 0; i < members; ++i) {
    if (i) out += ',';
    // The member index at the end keeps keys distinct within an object even when the same word is
    // drawn twice, as in alpha0 and alpha3.
    out += "\"" + Word(r) + std::to_string(i) + "\":";
    // Above depth 0 two of the six kinds are nested objects. At depth 0 the draw starts at 2, so
    // no further object can be chosen and the recursion ends.
    const uint32_t kind = depth > 0 ? r.Below(6) : 2 + r.Below(4);
    if (kind <= 1) {
      Nested(r, depth - 1, out);
    } else if (kind == 2) {
      out += '[';
      const int n = 2 + static_cast<int>(r.Below(6));
      for (int k = 0; k < n; ++k) out += (k ? "," : "") + std::to_string(r.Below(100000));
      out += ']';
    } else if (kind == 3) {
      out += "\"" + Word(r) + " " + Word(r) + "\"";
    } else if (kind == 4) {
      out += std::to_string(r.Below(1000)) + "." + std::to_string(r.Below(100));
    } else {
      out += r.Below(2) ? "true" : "null";
    }
  }
  out += '}';
}

// The target is a lower bound: the size is checked between sections, so the text runs past it by
// up to one section and the closing brackets. A fresh Lcg per call makes equal targets give equal
// text.
std::string NestedDocument(size_t target) {
  Lcg r;
  std::string out = "{\"sections\":[";
  for (int i = 0; out.size() < target; ++i) {
    if (i) out += ',';
    Nested(r, 4, out);
  }
  return out + "]}";
}

// Like NestedDocument it stops after the first record that reaches the target. The guild is null
// when Below(3) draws 0, about one record in three, so the field varies in type.
std::string RecordArray(size_t target) {
  Lcg r;
  std::string out = "[";
  for (int i = 0; out.size() < target; ++i) {
    if (i) out += ',';
    out += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + Word(r) + "_" + std::to_string(r.Below(10000)) +
           "\",\"level\":" + std::to_string(1 + r.Below(99)) + ",\"score\":" + std::to_string(r.Below(100000)) +
           "." + std::to_string(r.Below(1000)) + ",\"online\":" + (r.Below(2) ? "true" : "false") +
           ",\"guild\":" + (r.Below(3) ? "\"" + Word(r) + "\"" : "null") + ",\"pos\":{\"x\":" +
           std::to_string(r.Below(2000)) + ",\"y\":" + std::to_string(r.Below(2000)) + "},\"items\":[" +
           std::to_string(r.Below(500)) + "," + std::to_string(r.Below(500)) + "," + std::to_string(r.Below(500)) +
           "]}";
  }
  return out + "]";
}

// The name serves twice: as the Lua global that holds the text and as the suffix of the benchmark
// names.
struct Payload {
  const char* name;
  std::string text;
};

// The vector is built on the first call and lives until exit. The benchmark closures keep
// references to its elements, so it must not be changed later.
const std::vector<Payload>& Payloads() {
  static const std::vector<Payload> payloads = {
      {"small", SmallAnswer()}, {"nested_100KB", NestedDocument(100 * 1024)}, {"records_5MB", RecordArray(5 << 20)}};
  return payloads;
}

// One state for both decoders: the payload strings live in it, so only decoding is measured.
lua_State* State() {
  // The initializer runs once, on the first call. It needs Payloads(), whose texts it copies into
  // Lua strings held by globals, so they are not collected between runs.
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    if (luaL_dostring(s, "package.cpath = '/usr/lib/x86_64-linux-gnu/lua/5.4/?.so;' .. package.cpath\n"
                         "cjson_decode = require('cjson').decode") != LUA_OK) {
      // Without cjson there is nothing to compare with, so the program ends here before any
      // measurement.
      std::fprintf(stderr, "json_bench: lua-cjson not loadable: %s\n", lua_tostring(s, -1));
      std::exit(1);
    }
    lua_pushcfunction(s, OrvanClient::ParseJsonToLua);
    lua_setglobal(s, "orvan_decode");
    for (const auto& p : Payloads()) {
      lua_pushlstring(s, p.text.data(), p.text.size());
      lua_setglobal(s, p.name);
    }
    return s;
  }();
  return L;
}

// Both decoders go through the same global lookups and the same protected call, so that overhead
// is equal on both sides and the difference comes from decoding.
void Decode(benchmark::State& state, const char* decoder, const Payload& payload) {
  lua_State* L = State();
  for (auto _ : state) {
    lua_getglobal(L, decoder);
    lua_getglobal(L, payload.name);
    // LUA_MULTRET accepts however many values a decoder returns; lua_settop(L, 0) then drops them
    // all, so the stack does not grow from one iteration to the next.
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != LUA_OK) {
      // The message is a string on the Lua stack, so it is handed over before the stack is
      // cleared.
      state.SkipWithError(lua_tostring(L, -1));
      lua_settop(L, 0);
      break;
    }
    lua_settop(L, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.text.size()));
}

// Console output plus the mean time per run of every benchmark, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Aggregate rows such as mean and median are left out, since they would count the same
      // measurements again. Runs without iterations or with an error carry no usable time.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      // function_name is the registered name without the suffixes for options such as the warm-up
      // time, so main can look it up by the name it registered.
      Total& t = totals[run.run_name.function_name];  // repetitions add up
      t.seconds += run.real_accumulated_time;
      t.iterations += static_cast<double>(run.iterations);
    }
  }
  double Mean(const std::string& name) const {
    auto it = totals.find(name);
    // Repetitions are weighted by their iterations: 2 s over 1000 and 1 s over 1000 give 1.5 ms.
    // An unknown name gives 0, which main takes as no result.
    return it == totals.end() ? 0.0 : it->second.seconds / it->second.iterations;
  }

 private:
  struct Total {
    double seconds = 0, iterations = 0;
  };
  std::map<std::string, Total> totals;
};

}  // namespace

int main(int argc, char** argv) {
  // Capturing p by reference is valid because it refers to an element of the static vector in
  // Payloads(), not to a loop copy.
  for (const auto& p : Payloads()) {
    benchmark::RegisterBenchmark((std::string("ParseJsonToLua/") + p.name).c_str(),
                                 [&p](benchmark::State& s) { Decode(s, "orvan_decode", p); })
        ->Unit(benchmark::kMicrosecond)
        ->MinWarmUpTime(0.2);
    benchmark::RegisterBenchmark((std::string("cjson.decode/") + p.name).c_str(),
                                 [&p](benchmark::State& s) { Decode(s, "cjson_decode", p); })
        ->Unit(benchmark::kMicrosecond)
        ->MinWarmUpTime(0.2);
  }
  State();  // payloads and decoders ready before the first measurement
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nParseJsonToLua vs lua-cjson decode (ratio > 1: ParseJsonToLua is faster)\n");
  for (const auto& p : Payloads()) {
    const double ours = reporter.Mean(std::string("ParseJsonToLua/") + p.name);
    const double theirs = reporter.Mean(std::string("cjson.decode/") + p.name);
    // A benchmark that was filtered out or failed has a mean of 0; its row is skipped, which also
    // avoids a division by zero.
    if (ours <= 0 || theirs <= 0) continue;
    // Means are in seconds, hence the factor 1e6. With 10 us here and 20 us for cjson the ratio is
    // 2.00.
    std::printf("  %-14s %10.2f us  cjson %10.2f us  ratio %.2f\n", p.name, ours * 1e6, theirs * 1e6, theirs / ours);
  }
  benchmark::Shutdown();
  // State() keeps returning the same pointer after this, so no decoding may follow.
  lua_close(State());
  return 0;
}
