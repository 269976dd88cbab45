/*
 * Runs whole downloads against a loopback HTTP server and a temporary folder, then judges them by
 * what ends up on disk, the error text and the requests the server counted. A test puts bytes into
 * Content, describes the bytes it expects in a BundleTransfer, and pumps the main thread until the
 * operation is done, because progress and completion are delivered only there. Staging and install
 * folders sit side by side under one temporary folder, so a test can plant a partial or an
 * installed file before starting. The last test calls VerifyBundleFile directly, without server or
 * downloader.
 */
#include "engine/assets/bundle_downloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "engine/core/digest.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/net/testing/loopback_http_server.h"

namespace fs = std::filesystem;
using engine::BundleDownloader;
using engine::BundleDownloadOperation;
using engine::BundleTransfer;
using engine::testing::LoopbackHttpServer;
using engine::testing::PumpMainThreadUntil;

namespace {

// The same n and seed give the same bytes. i * 31 alone would repeat every 256 bytes; the i / 251
// term shifts later blocks, so misplaced data shows up: with seed 1, byte 0 is 7 and byte 256 is
// 8. Neighbouring seeds differ by 7 (mod 256) at each position.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// Replaces an existing file. The stream is a temporary, so it is flushed and closed before the
// function returns and a download started next sees all the bytes.
void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be read gives "", so comparing the result with non-empty bytes also proves
// that the file exists.
std::string ReadAll(const fs::path& p) {
  return engine::ReadWholeFile(p.string()).value_or("");
}


// A real HTTP server on loopback serving named byte strings, with single "bytes=S-" ranges unless
// told to ignore them, and a hook that can replace the answer of any request.
class Content {
 public:
  using Override = std::function<std::optional<LoopbackHttpServer::Response>(const std::string& name, int nth)>;

  // Keyed by the request path without its leading slash. Answer reads this map and the three
  // settings below without taking the mutex, so set them before the transfer that needs them
  // starts.
  std::map<std::string, std::string> files;
  bool honourRange = true;
  bool stall = false;  // leave every request unanswered
  // Gets the requested name and its request number, counted from 1 for each name; nullopt falls
  // through to the normal answer.
  Override override;

  Content()
      : server_([this](const LoopbackHttpServer::Request& req) { return Answer(req); }) {}

  std::string Url(const std::string& name) const { return server_.Url("/" + name); }
  std::vector<std::string> Ranges() {
    std::lock_guard lock(mutex_);
    return ranges_;
  }
  // A name that was never requested gives 0, since operator[] adds a zero entry.
  int Requests(const std::string& name) {
    std::lock_guard lock(mutex_);
    return counts_[name];
  }

 private:
  // Order matters: the request is recorded first, so stalled and overridden requests count too;
  // then stall, override and the normal answer are tried in turn.
  std::optional<LoopbackHttpServer::Response> Answer(const LoopbackHttpServer::Request& req) {
    std::string name = std::string(req.target()).substr(1);
    std::string range(req[boost::beast::http::field::range]);
    int nth;
    {
      // Held only for the bookkeeping and released before the override runs.
      std::lock_guard lock(mutex_);
      if (!range.empty()) ranges_.push_back(name + " " + range);
      nth = ++counts_[name];
    }
    if (stall) return std::nullopt;
    if (override) {
      if (auto r = override(name, nth)) return r;
    }
    auto it = files.find(name);
    if (it == files.end()) return LoopbackHttpServer::Reply(404, "no such file");
    if (honourRange && range.rfind("bytes=", 0) == 0) {
      // stoul stops at the dash: "bytes=150000-" gives 150000. The start must not lie past the end
      // of the file, or substr throws.
      size_t from = std::stoul(range.substr(6));
      auto res = LoopbackHttpServer::Reply(206, it->second.substr(from));
      // The last position is inclusive, hence size - 1: a 400000 byte file continued from 150000
      // is announced as "bytes 150000-399999/400000".
      res.set(boost::beast::http::field::content_range, "bytes " + std::to_string(from) + "-" +
                                                            std::to_string(it->second.size() - 1) + "/" +
                                                            std::to_string(it->second.size()));
      return res;
    }
    return LoopbackHttpServer::Reply(200, it->second);
  }

  // Guards ranges_ and counts_, which the handler writes while a test may be reading them.
  std::mutex mutex_;
  std::vector<std::string> ranges_;
  std::map<std::string, int> counts_;
  LoopbackHttpServer server_;  // last: stopped before the state its handler uses
};

class BundleDownloaderTest : public ::testing::Test {
 protected:
  // Declared before content, so it is destroyed after it: the server has stopped by the time the
  // folder goes.
  engine::ScopedTempDir tmp{"orvan-download"};
  Content content;

  engine::BundleDownloadOptions Options(int attempts = 3) {
    engine::BundleDownloadOptions o;
    o.stagingDir = (tmp / "staging").string();
    o.installDir = (tmp / "install").string();
    o.concurrency = 2;
    o.attempts = attempts;
    o.stallSeconds = 5;
    return o;
  }

  // Size and hash are taken from the given bytes, so these must be the right ones. Tests that
  // serve wrong bytes build their BundleTransfer by hand.
  BundleTransfer Transfer(const std::string& name, const std::string& bytes, bool byHash = true) {
    return {name, content.Url(name), static_cast<int64_t>(bytes.size()), engine::Sha256Hex(bytes), byHash};
  }

  // Uses EXPECT because ASSERT cannot return from a function with a result; after a timeout the
  // caller gets an unfinished operation and its own checks go on.
  std::shared_ptr<BundleDownloadOperation> Run(std::vector<BundleTransfer> list, engine::BundleDownloadOptions o) {
    auto op = BundleDownloader::Start(std::move(list), o);
    EXPECT_TRUE(PumpMainThreadUntil([&] { return op->isDone(); }, 30));
    return op;
  }

  fs::path Installed(const std::string& name) { return tmp / "install" / name; }
  // The name depends on the transfer's hash, so pass a transfer with the same name and hash as the
  // one being downloaded.
  fs::path Partial(const BundleTransfer& t) { return tmp / "staging" / engine::StagingFileName(t); }
};

TEST_F(BundleDownloaderTest, InstallsEveryBundleAndReportsBytesOnTheMainThread) {
  std::vector<BundleTransfer> list;
  int64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    std::string name = "b" + std::to_string(i) + ".ab";
    content.files[name] = Pattern(300000 + i * 1000, i);
    // Bundles 0, 2 and 4 are checked by hash, 1 and 3 by size alone, so one operation covers both.
    list.push_back(Transfer(name, content.files[name], i % 2 == 0));
    total += static_cast<int64_t>(content.files[name].size());
  }
  auto op = BundleDownloader::Start(list, Options());
  EXPECT_EQ(op->bytesTotal, total);
  std::vector<int64_t> seen;
  // Attaching the callbacks after Start loses nothing: updates are posted to the main thread,
  // which runs them only once it is pumped below.
  op->onUpdate = [&](engine::DownloadOperation& o) { seen.push_back(o.bytesDone); };
  bool completed = false;
  op->completed = [&](engine::AsyncOperation&) { completed = true; };
  EXPECT_FALSE(op->isDone());  // never inside Start
  ASSERT_TRUE(PumpMainThreadUntil([&] { return completed; }, 30));

  EXPECT_EQ(op->error, "");
  EXPECT_EQ(op->bytesDone, total);
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  // Must stop the test here, as back() on an empty vector is undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), total);
  EXPECT_EQ(op->installed.size(), 5u);
  for (const auto& [name, bytes] : content.files) {
    EXPECT_TRUE(ReadAll(Installed(name)) == bytes) << name;
    EXPECT_FALSE(fs::exists(Partial(Transfer(name, bytes)))) << name;
  }
  EXPECT_TRUE(content.Ranges().empty());
}

// Each bad answer is refused every time; the error names the bundle with expected and actual
// values, nothing is installed and an installed older version stays as it was.
TEST_F(BundleDownloaderTest, RefusesBadBundlesAfterEveryAttempt) {
  const std::string good = Pattern(5000, 1);
  std::string corrupt = good;
  // Flips one bit and keeps the length at 5000, so only the hash can tell.
  corrupt[2500] ^= 0x01;
  struct Case {
    const char* label;
    std::string served;
    bool byHash;
    std::string error;
  } cases[] = {
      {"short", good.substr(0, 4000), false, "x.ab: expected 5000 bytes, got 4000"},
      {"long", good + "tail", false, "x.ab: expected 5000 bytes, got more"},
      {"corrupt", corrupt, true, "x.ab: sha256 expected " + engine::Sha256Hex(good) + ", got " + engine::Sha256Hex(corrupt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    engine::ScopedLogCapture cap;
    // A new server for each case, so request counts start from zero.
    Content server;
    server.files["x.ab"] = c.served;
    WriteFile(Installed("x.ab"), "old version");
    BundleTransfer t{"x.ab", server.Url("x.ab"), 5000, engine::Sha256Hex(good), c.byHash};
    auto op = Run({t}, Options(2));
    EXPECT_EQ(op->error, c.error);
    EXPECT_EQ(server.Requests("x.ab"), 2);
    EXPECT_TRUE(ReadAll(Installed("x.ab")) == "old version");
    // Bytes that failed the check must not stay behind, or a later download would continue from
    // them.
    EXPECT_FALSE(fs::exists(Partial(t)));
    EXPECT_TRUE(op->installed.empty());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, c.error));
  }
}

TEST_F(BundleDownloaderTest, OneBadBundleDoesNotStopTheOthers) {
  content.files["good.ab"] = Pattern(2000, 2);
  auto good = Transfer("good.ab", content.files["good.ab"]);
  // Never added to content.files, so the server answers 404 on both attempts.
  BundleTransfer missing{"missing.ab", content.Url("missing.ab"), 10, std::string(64, '0'), false};
  auto op = Run({missing, good}, Options(2));
  EXPECT_NE(op->error.find("missing.ab: HTTP 404"), std::string::npos) << op->error;
  EXPECT_EQ(op->installed, std::vector<std::string>{"good.ab"});
  EXPECT_TRUE(ReadAll(Installed("good.ab")) == content.files["good.ab"]);
}

TEST_F(BundleDownloaderTest, RetriesATransientServerError) {
  content.files["x.ab"] = Pattern(3000, 3);
  content.override = [](const std::string&, int nth) -> std::optional<LoopbackHttpServer::Response> {
    // Only the first request fails; the second falls through to the real bytes, leaving one of the
    // three attempts unused.
    if (nth == 1) return LoopbackHttpServer::Reply(500, "busy");
    return std::nullopt;
  };
  auto op = Run({Transfer("x.ab", content.files["x.ab"])}, Options(3));
  EXPECT_EQ(op->error, "");
  EXPECT_EQ(content.Requests("x.ab"), 2);
  EXPECT_TRUE(ReadAll(Installed("x.ab")) == content.files["x.ab"]);
}

// A staging file left by an interrupted run: continued with a range request when the server
// honours it, started over when it does not, and thrown away when its bytes turn out wrong. A
// resumed bundle is checked by hash even where only sizes are checked otherwise: the bytes before
// and after the range need not be one version (the server may have changed the file meanwhile).
TEST_F(BundleDownloaderTest, ContinuesOrRestartsAPartialStagingFile) {
  // Wrong partial bytes cost two requests: 150000 planted bytes plus the 250000 fetched make
  // exactly 400000, so the size fits and only the hash exposes the mix; the file is then fetched
  // anew.
  const std::string bytes = Pattern(400000, 4);
  struct Case {
    const char* label;
    std::string partial;
    bool honourRange;
    bool byHash;
    int requests;
  } cases[] = {
      {"resumed", bytes.substr(0, 150000), true, true, 1},
      {"range ignored", bytes.substr(0, 150000), false, true, 1},
      {"wrong partial bytes", std::string(150000, 'z'), true, true, 2},
      {"resumed, sizes only", bytes.substr(0, 150000), true, false, 1},
      {"wrong partial bytes, sizes only", std::string(150000, 'z'), true, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Content server;
    server.files["r.ab"] = bytes;
    server.honourRange = c.honourRange;
    BundleTransfer t{"r.ab", server.Url("r.ab"), static_cast<int64_t>(bytes.size()), engine::Sha256Hex(bytes),
                     c.byHash};
    WriteFile(Partial(t), c.partial);
    auto op = Run({t}, Options(3));
    EXPECT_EQ(op->error, "");
    EXPECT_TRUE(ReadAll(Installed("r.ab")) == bytes);
    ASSERT_FALSE(server.Ranges().empty());
    EXPECT_EQ(server.Ranges()[0], "r.ab bytes=150000-");
    EXPECT_EQ(server.Requests("r.ab"), c.requests);
    // The cases share one install folder; a file left here could make the next case pass without
    // installing anything.
    fs::remove(Installed("r.ab"));
  }
}

TEST_F(BundleDownloaderTest, CompleteStagingFileIsInstalledWithoutTheNetworkOnceItsHashMatches) {
  const std::string bytes = Pattern(1000, 5);
  content.files["c.ab"] = bytes;
  WriteFile(Partial(Transfer("c.ab", bytes)), bytes);
  // Asks for a size check only, yet the staged bytes must still pass the hash. The flag is not
  // part of the staging name, so this finds the file planted above.
  auto op = Run({Transfer("c.ab", bytes, false)}, Options());
  EXPECT_EQ(op->error, "");
  EXPECT_EQ(content.Requests("c.ab"), 0);
  EXPECT_TRUE(ReadAll(Installed("c.ab")) == bytes);

  // The same size with other bytes under this version's name: refused by hash and fetched again.
  fs::remove(Installed("c.ab"));
  WriteFile(Partial(Transfer("c.ab", bytes)), std::string(bytes.size(), 'x'));
  op = Run({Transfer("c.ab", bytes, false)}, Options());
  EXPECT_EQ(op->error, "");
  // The first half made no request, so this one is the refetch.
  EXPECT_EQ(content.Requests("c.ab"), 1);
  EXPECT_TRUE(ReadAll(Installed("c.ab")) == bytes);
}

// Staging files are named by the version they belong to: one of another version of the bundle (or
// from before the names carried one) is never continued into this one, and is removed.
TEST_F(BundleDownloaderTest, StagingFilesOfAnotherVersionAreNeitherContinuedNorKept) {
  const std::string older = Pattern(5000, 7), newer = Pattern(5000, 8);
  content.files["v.ab"] = newer;
  // Both versions are 5000 bytes and the current one asks for sizes only, so a size check could
  // not tell an old half joined to a new one.
  const BundleTransfer old = Transfer("v.ab", older), current = Transfer("v.ab", newer, false);
  ASSERT_NE(engine::StagingFileName(old), engine::StagingFileName(current));
  WriteFile(Partial(old), older.substr(0, 2500));
  WriteFile(tmp / "staging" / "v.ab.part", older.substr(0, 2500));
  // Clean-up must be limited to the bundle being downloaded, so this file has to survive.
  WriteFile(tmp / "staging" / "other.ab.part", "another bundle's");
  auto op = Run({current}, Options());
  EXPECT_EQ(op->error, "");
  EXPECT_TRUE(content.Ranges().empty());
  EXPECT_TRUE(ReadAll(Installed("v.ab")) == newer);
  EXPECT_FALSE(fs::exists(Partial(old)));
  EXPECT_FALSE(fs::exists(tmp / "staging" / "v.ab.part"));
  EXPECT_TRUE(fs::exists(tmp / "staging" / "other.ab.part"));
}

TEST_F(BundleDownloaderTest, StalledTransferFailsAndCancelStopsAtOnce) {
  content.stall = true;
  {
    auto o = Options(1);
    o.stallSeconds = 1;
    auto op = Run({BundleTransfer{"s.ab", content.Url("s.ab"), 100, "", false}}, o);
    EXPECT_NE(op->error.find("s.ab: transfer stalled"), std::string::npos) << op->error;
  }
  {
    WriteFile(Installed("s.ab"), "installed");
    auto op = BundleDownloader::Start({BundleTransfer{"s.ab", content.Url("s.ab"), 100, "", false}}, Options());
    // The first block used up request 1 with its single attempt, so a count of 2 means this
    // operation's own request has reached the server and the cancel hits a running transfer.
    ASSERT_TRUE(PumpMainThreadUntil([&] { return content.Requests("s.ab") >= 2; }));
    op->Cancel();
    ASSERT_TRUE(PumpMainThreadUntil([&] { return op->isDone(); }, 3));
    // A stall would report "transfer stalled" instead, so this text shows that the cancel ended
    // the operation.
    EXPECT_EQ(op->error, "cancelled");
    EXPECT_TRUE(ReadAll(Installed("s.ab")) == "installed");
  }
}

TEST_F(BundleDownloaderTest, ReadsFileSourcesAndRefusesNamesThatAreNotPlainFileNames) {
  const std::string bytes = Pattern(7000, 6);
  WriteFile(tmp / "packaged dir" / "p.ab", bytes);
  // The source is a plain path with no scheme, and its folder name contains a space.
  BundleTransfer local{"p.ab", (tmp / "packaged dir" / "p.ab").string(), 7000, engine::Sha256Hex(bytes), true};
  BundleTransfer escape{"../evil.ab", content.Url("x"), 1, "", false};
  auto op = Run({local, escape}, Options());
  EXPECT_TRUE(ReadAll(Installed("p.ab")) == bytes);
  EXPECT_NE(op->error.find("refused bundle name \"../evil.ab\""), std::string::npos) << op->error;
  // From either the staging or the install folder, "../evil.ab" would land directly in the
  // temporary folder, so both possible names are looked for there.
  EXPECT_FALSE(fs::exists(tmp / "evil.ab"));
  EXPECT_FALSE(fs::exists(tmp / "evil.ab.part"));
}

TEST_F(BundleDownloaderTest, EmptyListCompletesInALaterFrame) {
  auto op = BundleDownloader::Start({}, Options());
  // Not done even with nothing to do, so a caller can still attach its callbacks after Start.
  EXPECT_FALSE(op->isDone());
  ASSERT_TRUE(PumpMainThreadUntil([&] { return op->isDone(); }));
  EXPECT_EQ(op->error, "");
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
}

// A wrong hash is accepted when byHash is off. With size 4 and the right hash the size is what
// gets reported, and an absent file is "missing" whatever the flag.
TEST(VerifyBundleFile, ChecksSizeAndOptionallyTheHash) {
  engine::ScopedTempDir tmp;
  WriteFile(tmp / "abc", "abc");
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string file;
    int64_t size;
    std::string sha;
    bool byHash;
    std::string error;
  } cases[] = {
      {"abc", 3, abc, true, ""},
      {"abc", 3, std::string(64, '0'), false, ""},
      {"abc", 3, std::string(64, '0'), true, "sha256 expected " + std::string(64, '0') + ", got " + abc},
      {"abc", 4, abc, true, "expected 4 bytes, got 3"},
      {"none", 3, abc, false, "missing"},
  };
  for (const auto& c : cases) {
    // Starts non-empty so that a successful check is seen to clear it.
    std::string error = "unset";
    EXPECT_EQ(engine::VerifyBundleFile((tmp / c.file).string(), c.size, c.sha, c.byHash, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
