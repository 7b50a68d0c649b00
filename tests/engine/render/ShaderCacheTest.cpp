/*
 * Tests the cache of compiled shader code and the manager of shader sources, both reached through
 * a FakeRenderer. Entries are grouped by source path and told apart by flags and key; Save writes
 * a file for a path, and Load puts the entries back under the path stored inside it. Acquire joins
 * the two sides: it looks up an entry, compiles through the given hooks when the entry cannot be
 * used, and has the device create the result. The tests compare exact file bytes, log text and
 * hook counts, so a change to the file layout or the messages shows up here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/ShaderCode.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace Tamrin;
using namespace RenderTest;

namespace {

// Copies by range, not as a C string, because the little-endian counts in a cache file contain
// zero bytes.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::string s = TestSupport::ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  TestSupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// An entry as it lies in a cache file.
void Entry(Bytes& b, const std::string& path, uint32_t flags, uint32_t key, uint32_t low,
           uint32_t high, const std::string& code) {
  // Str puts a 32-bit length before its bytes, so the path and the code can be read back without
  // terminators. The time is stored as two words, low before high.
  b.Str(path).U32(flags).U32(key).U32(low).U32(high).Str(code);
}

// Relative to the Exe folder that SetUp enters, and the same folder the fake renderer derives from
// its name.
const char* const kFolder = "../Data/Shader/DX11/";

class ShaderCache : public testing::Test {
 protected:
  void SetUp() override {
    // Must come first: the folder below is relative, and would otherwise be created outside the
    // test's own folder.
    EnterExeFolder();
    std::filesystem::create_directories(kFolder);
    renderer = new FakeRenderer;
  }
  // Some tests open a log with StartLog; closing it here keeps it from staying open into the next
  // test.
  void TearDown() override { Log::Close(); }
  // Fetches the cache anew on each call, because a test may replace the renderer and the cache
  // with it.
  CompiledShaderDataCache& Cache() { return renderer->GetCompiledShaderDataCache(); }

  RefPtr<FakeRenderer> renderer;
};

}  // namespace

TEST_F(ShaderCache, FindAndAddKeepEntriesApartByFlagsAndKey) {
  CompiledShaderData* a = Cache().Add("x.fx", 1, 7);
  CompiledShaderData* b = Cache().Add("x.fx", 2, 7);
  EXPECT_NE(a, b);
  EXPECT_EQ(Cache().Find("x.fx", 1, 7), a);
  EXPECT_EQ(Cache().Find("x.fx", 2, 7), b);
  EXPECT_EQ(Cache().Find("x.fx", 1, 8), nullptr);
  EXPECT_EQ(Cache().Find("y.fx", 1, 7), nullptr);
  // A new entry starts with time zero and no code, the state that Acquire answers by compiling.
  EXPECT_EQ(a->time.Ticks(), 0u);
  EXPECT_TRUE(a->code.empty());
  EXPECT_EQ(Cache().GetEntries().at("x.fx").size(), 2u);
}

TEST_F(ShaderCache, SaveWritesOneFilePerPathFieldByField) {
  const std::string path = std::string(kFolder) + "A.fx";
  CompiledShaderData* e = Cache().Add(path, 3, 0x108);
  // Splits into low word 1 and high word 2, the two values expected in the entry below.
  e->time = FILETIME::FromTicks(0x0000000200000001ull);
  e->code = {'B', 'C'};
  Cache().Add(path, 4, 9);  // never compiled: empty code
  ASSERT_TRUE(Cache().Save());
  Bytes expected;
  // The file opens with the path and the number of entries, and each entry then repeats the path.
  expected.Str(path).U32(2);
  Entry(expected, path, 3, 0x108, 1, 2, "BC");
  Entry(expected, path, 4, 9, 0, 0, "");
  EXPECT_EQ(FileBytes(path + ".Cache"), expected.out);
  // No temporary file may stay behind after a successful save.
  EXPECT_FALSE(std::filesystem::exists(path + ".Cache.tmp"));
}

TEST_F(ShaderCache, EmptyPathWritesAZeroLength) {
  Cache().Add("", 0, 0);
  ASSERT_TRUE(Cache().Save());
  Bytes expected;
  expected.U32(0).U32(1);
  Entry(expected, "", 0, 0, 0, 0, "");
  EXPECT_EQ(FileBytes(".Cache"), expected.out);
}

TEST_F(ShaderCache, SaveReplacesTheOldFileAndGoesOnAfterAFailure) {
  const std::string good = std::string(kFolder) + "A.fx";
  // Longer than the new contents, so a save that overwrote without truncating would leave a tail
  // and fail the byte comparison.
  TestSupport::WriteFile(good + ".Cache", "old contents that are longer than the new file");
  Cache().Add("no/such/folder/B.fx", 0, 0);
  Cache().Add(good, 0, 1);
  StartLog();
  // One file that cannot be written makes the whole result false, but the other path must still
  // reach the disk.
  EXPECT_FALSE(Cache().Save());
  EXPECT_NE(LogText().find("[FileStream::Open] Cannot open file [no/such/folder/B.fx.Cache]"),
            std::string::npos);
  Bytes expected;
  expected.Str(good).U32(1);
  Entry(expected, good, 0, 1, 0, 0, "");
  EXPECT_EQ(FileBytes(good + ".Cache"), expected.out);
}

TEST_F(ShaderCache, LoadFilesEntriesUnderTheStoredPath) {
  Bytes file;
  file.Str("Other.fx").U32(2);
  Entry(file, "Other.fx", 1, 5, 10, 20, "xyz");
  Entry(file, "Other.fx", 2, 5, 0, 0, "");
  // The file name says Name.fx while the contents say Other.fx; the stored path decides where the
  // entries go.
  WriteBytes(std::string(kFolder) + "Name.fx.Cache", file.out);
  Cache().Add("Other.fx", 9, 9);  // replaced by what the file holds
  EXPECT_TRUE(Cache().Load());
  ASSERT_EQ(Cache().GetEntries().count("Name.fx"), 0u);
  const auto& list = Cache().GetEntries().at("Other.fx");
  // Two and not three: loading replaces the whole list of a path instead of merging into it.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->key, 5u);
  EXPECT_EQ(list[0]->materialFlags, 1u);
  EXPECT_EQ(list[0]->time.dwLowDateTime, 10u);
  EXPECT_EQ(list[0]->time.dwHighDateTime, 20u);
  EXPECT_EQ(std::string(list[0]->code.begin(), list[0]->code.end()), "xyz");
  EXPECT_TRUE(list[1]->code.empty());
  EXPECT_EQ(Cache().Find("Other.fx", 9, 9), nullptr);
}

TEST_F(ShaderCache, SavedFileLoadsBackTheSame) {
  const std::string path = std::string(kFolder) + "R.fx";
  CompiledShaderData* e = Cache().Add(path, 5, 77);
  // The zero and the 255 show that code is handled as raw bytes by length, not as text.
  e->code = {0, 1, 2, 255};
  e->time = FILETIME::FromTicks(133000000000000000ull);
  ASSERT_TRUE(Cache().Save());
  // Releases the old renderer before the new one is built. Plain assignment would build the new
  // one first, so two would exist for a moment while the current pointer can name just one. The
  // entry `e` must not be used after this.
  renderer.Reset();
  renderer = new FakeRenderer;
  ASSERT_TRUE(Cache().Load());
  CompiledShaderData* back = Cache().Find(path, 5, 77);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->code, std::vector<uint8_t>({0, 1, 2, 255}));
  EXPECT_EQ(back->time.Ticks(), 133000000000000000ull);
  EXPECT_EQ(back->path, path);
}

TEST_F(ShaderCache, MalformedFilesAreDroppedWithAWarning) {
  Bytes valid;
  valid.Str("Keep.fx").U32(1);
  Entry(valid, "Keep.fx", 0, 1, 0, 0, "ok");
  WriteBytes(std::string(kFolder) + "Keep.fx.Cache", valid.out);

  Bytes longPath;
  // The path claims 1000 bytes but 10 follow.
  longPath.U32(1000).Fill(10, 'a');
  Bytes hugeCount;
  // Announces 1,073,741,824 entries and holds none, so the count cannot be believed before the
  // data is read.
  hugeCount.Str("Bad.fx").U32(0x40000000u);
  Bytes longCode;
  longCode.Str("Bad.fx").U32(1);
  // A complete entry header whose code claims 50 bytes but has 4.
  longCode.Str("Bad.fx").U32(0).U32(0).U32(0).U32(0).U32(50).Fill(4, 'c');
  Bytes truncated = valid;
  // Byte 11 is the low byte of the entry count: the path takes 4 length bytes plus the 7 of
  // "Keep.fx", bytes 0 to 10.
  truncated.out[11] = 2;  // two entries announced, one present
  // The fifth case, two bytes long, ends before even the first 32-bit length is complete.
  const std::vector<uint8_t> cases[] = {longPath.out, hugeCount.out, longCode.out, truncated.out,
                                        {1, 0}};
  int i = 0;
  for (const auto& bytes : cases) WriteBytes(std::string(kFolder) + "Bad" + std::to_string(i++) + ".Cache", bytes);
  Cache().Add("Bad.fx", 3, 3);
  StartLog();
  // Malformed files do not make the load fail; they are reported in the log and skipped.
  EXPECT_TRUE(Cache().Load());
  std::string log = LogText();
  size_t warnings = 0;
  for (size_t at = log.find("Malformed Cache File"); at != std::string::npos;
       at = log.find("Malformed Cache File", at + 1))
    ++warnings;
  // One warning for each of the five bad files, and none for Keep.fx.
  EXPECT_EQ(warnings, 5u);
  EXPECT_NE(Cache().Find("Keep.fx", 0, 1), nullptr);
  EXPECT_NE(Cache().Find("Bad.fx", 3, 3), nullptr) << "a dropped file changes nothing";
  EXPECT_EQ(Cache().GetEntries().at("Bad.fx").size(), 1u);
}

TEST_F(ShaderCache, CodeManagerFindsSourcesIgnoringCaseAndReportsMissingOnes) {
  TestSupport::WriteFile(std::string(kFolder) + "Text.fx", "float4 Color;");
  ShaderCodeManager& manager = renderer->GetShaderCodeManager();
  ShaderCode* code = manager.CreateShaderCode("Text.fx");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->path, std::string(kFolder) + "Text.fx");
  // A name that differs only in case must give the same object, or one source would be held twice.
  EXPECT_EQ(manager.CreateShaderCode("TEXT.FX"), code);
  EXPECT_EQ(manager.GetShaderCodes().size(), 1u);
  FILETIME written;
  ASSERT_TRUE(Platform::GetFileLastWriteTime((std::string(kFolder) + "Text.fx").c_str(), &written));
  EXPECT_EQ(code->time, written);

  StartLog();
  // A missing file is reported at three levels, from the file lookup up to the manager, and the
  // messages checked below name the full path.
  EXPECT_EQ(manager.CreateShaderCode("Missing.fx"), nullptr);
  std::string log = LogText();
  EXPECT_NE(log.find("[ShaderCode::LoadFromFile()] FindFirstFileA[../Data/Shader/DX11/Missing.fx]"), std::string::npos);
  EXPECT_NE(log.find("[ShaderCode::Create] Load Shader Code From File [../Data/Shader/DX11/Missing.fx] Failed"), std::string::npos);
  EXPECT_NE(log.find("[ShaderCodeManager::CreateShaderCode] ShaderCode::Create Failed [../Data/Shader/DX11/Missing.fx]"), std::string::npos);
}

TEST_F(ShaderCache, ReloadRereadsOnlyNewerFilesAndStopsAtTheFirstFailure) {
  const std::string a = std::string(kFolder) + "A.fx", b = std::string(kFolder) + "B.fx";
  TestSupport::WriteFile(a, "one");
  TestSupport::WriteFile(b, "two");
  ShaderCodeManager& manager = renderer->GetShaderCodeManager();
  ShaderCode* codeA = manager.CreateShaderCode("A.fx");
  ShaderCode* codeB = manager.CreateShaderCode("B.fx");
  ASSERT_TRUE(codeA && codeB);

  // Same time stamp, new bytes: not re-read.
  auto stamp = std::filesystem::last_write_time(a);
  TestSupport::WriteFile(a, "ONE");
  // Writing the file moved its time forward, so the old stamp is put back to make the change
  // invisible to a check by time.
  std::filesystem::last_write_time(a, stamp);
  EXPECT_TRUE(manager.Reload());
  EXPECT_EQ(std::string(codeA->source.begin(), codeA->source.end()), "one");

  std::filesystem::last_write_time(a, stamp + std::chrono::seconds(5));
  EXPECT_TRUE(manager.Reload());
  EXPECT_EQ(std::string(codeA->source.begin(), codeA->source.end()), "ONE");

  // A refreshed, B gone: A keeps its new text and the reload fails.
  TestSupport::WriteFile(a, "uno");
  // The manager now holds stamp + 5 s for A. The write above stamped the file with the present
  // time, which may well be earlier than that, so a later time is set by hand.
  std::filesystem::last_write_time(a, stamp + std::chrono::seconds(10));
  std::filesystem::remove(b);
  StartLog();
  EXPECT_FALSE(manager.Reload());
  // The failure on B does not undo the refresh of A, so after a failed reload the sources can be a
  // mix of old and new.
  EXPECT_EQ(std::string(codeA->source.begin(), codeA->source.end()), "uno");
  EXPECT_NE(LogText().find("[ShaderCodeManager::Reload] Reload Shader Failed"), std::string::npos);
}

namespace {

// Records compile and create requests; answers with scripted results.
struct FakeCompiler {
  int compiles = 0;
  int creates = 0;
  bool compileOk = true;
  std::vector<uint8_t> rejected;  // code the device refuses
  // The hooks capture `this`, so the FakeCompiler must stay alive and in place while they are in
  // use.
  CompiledShaderDataCache::CompileHooks Hooks() {
    CompiledShaderDataCache::CompileHooks hooks;
    hooks.logTag = "CompiledMaterialRendererDataDX11::Compile";
    hooks.compile = [this](const ShaderCode& code, std::vector<uint8_t>* out) {
      ++compiles;
      if (!compileOk) return false;
      *out = code.source;
      // Appends the number of the compile, so the first output is {'s', 1} and a second would be
      // {'s', 2}; the tests can tell fresh code from cached code and one compile from another.
      out->push_back(uint8_t(compiles));
      return true;
    };
    hooks.create = [this](const std::vector<uint8_t>& code) {
      ++creates;
      // With `rejected` left empty, any code that has bytes is accepted.
      return code != rejected;
    };
    return hooks;
  }
};

// S.fx is not written to disk; its text and time are set directly, so the tests control how old
// the source seems.
ShaderCode MakeCode(uint64_t ticks) {
  ShaderCode code;
  code.path = "../Data/Shader/DX11/S.fx";
  code.name = "S.fx";
  code.source = {'s'};
  code.time = FILETIME::FromTicks(ticks);
  return code;
}

}  // namespace

TEST_F(ShaderCache, AcquireHitsAndMisses) {
  struct Case {
    const char* what;
    bool cachedCode;
    // Without cached code, an entry time of 0 means that no entry is added at all, while a nonzero
    // time adds one with empty code.
    uint64_t entryTicks, sourceTicks;
    bool checkTime;
    int compiles;
    uint64_t resultTicks;
  } cases[] = {
      {"miss compiles", false, 0, 500, true, 1, 500},
      {"empty entry compiles", false, 100, 500, false, 1, 500},
      {"fresh entry is used", true, 500, 500, true, 0, 500},
      {"stale entry with the check recompiles", true, 100, 500, true, 1, 500},
      {"stale entry without the check is used", true, 100, 500, false, 0, 100},
      {"entry newer than the source is used", true, 900, 500, true, 0, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A renderer of its own for each case, so no entry carries over from the case before.
    RefPtr<FakeRenderer> fresh(new FakeRenderer);
    CompiledShaderDataCache& cache = fresh->GetCompiledShaderDataCache();
    ShaderCode code = MakeCode(c.sourceTicks);
    if (c.cachedCode || c.entryTicks) {
      CompiledShaderData* e = cache.Add(code.path, 1, 2);
      e->time = FILETIME::FromTicks(c.entryTicks);
      if (c.cachedCode) e->code = {'c'};
    }
    FakeCompiler compiler;
    FILETIME sourceTime;
    CompiledShaderData* entry = cache.Acquire(code, 1, 2, c.checkTime, compiler.Hooks(), &sourceTime);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(compiler.compiles, c.compiles);
    // Cached code goes through the device once as well, so a hit saves the compile but not the
    // create.
    EXPECT_EQ(compiler.creates, 1);
    // Reports the time of the code in use, not of the source passed in: the stale entry used
    // without the check gives 100 although the source is at 500.
    EXPECT_EQ(sourceTime.Ticks(), c.resultTicks);
    EXPECT_EQ(entry->time.Ticks(), c.resultTicks);
    EXPECT_EQ(cache.GetEntries().at(code.path).size(), 1u);
    if (c.compiles) EXPECT_EQ(entry->code, (std::vector<uint8_t>{'s', 1}));
    else EXPECT_EQ(entry->code, (std::vector<uint8_t>{'c'}));
  }
}

TEST_F(ShaderCache, CompileFailureLeavesAnEmptyEntryThatIsRetriedNextTime) {
  ShaderCode code = MakeCode(500);
  FakeCompiler compiler;
  compiler.compileOk = false;
  FILETIME t;
  StartLog();
  EXPECT_EQ(Cache().Acquire(code, 0, 0, false, compiler.Hooks(), &t), nullptr);
  EXPECT_NE(LogText().find("[CompiledMaterialRendererDataDX11::Compile] ../Data/Shader/DX11/S.fx"),
            std::string::npos);
  CompiledShaderData* entry = Cache().Find(code.path, 0, 0);
  // The failed attempt leaves its entry in the cache without code, and the retry below fills that
  // same entry.
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->code.empty());
  compiler.compileOk = true;
  // The time check is off, so it is the empty code alone that causes the second compile.
  EXPECT_EQ(Cache().Acquire(code, 0, 0, false, compiler.Hooks(), &t), entry);
  EXPECT_EQ(compiler.compiles, 2);
}

TEST_F(ShaderCache, CachedCodeTheDeviceRefusesIsRecompiledOnce) {
  ShaderCode code = MakeCode(500);
  CompiledShaderData* e = Cache().Add(code.path, 0, 4);
  e->code = {'o', 'l', 'd'};
  // Newer than the source at 500, and the time check is off, so only the refusal by the device can
  // cause a recompile.
  e->time = FILETIME::FromTicks(900);
  FakeCompiler compiler;
  compiler.rejected = {'o', 'l', 'd'};
  FILETIME t;
  EXPECT_EQ(Cache().Acquire(code, 0, 4, false, compiler.Hooks(), &t), e);
  EXPECT_EQ(compiler.compiles, 1);
  // The first create is refused for the old code, the second accepts the newly compiled {'s', 1}.
  EXPECT_EQ(compiler.creates, 2);
  EXPECT_EQ(e->code, (std::vector<uint8_t>{'s', 1}));
  // Recompiling takes over the source's time, so the entry's 900 becomes 500.
  EXPECT_EQ(t.Ticks(), 500u);

  // Freshly compiled code that is refused too fails without looping.
  FakeCompiler refuseAll;
  e->code = {'o', 'l', 'd'};
  // Keeps the counting compile hook and swaps the create hook for one that refuses everything.
  CompiledShaderDataCache::CompileHooks hooks = refuseAll.Hooks();
  hooks.create = [&](const std::vector<uint8_t>&) {
    ++refuseAll.creates;
    return false;
  };
  EXPECT_EQ(Cache().Acquire(code, 0, 4, false, hooks, &t), nullptr);
  EXPECT_EQ(refuseAll.compiles, 1);
  // One create for the cached code and one for the single recompile; after that Acquire gives up
  // and returns null.
  EXPECT_EQ(refuseAll.creates, 2);
}

TEST_F(ShaderCache, AnEmptySourceLoadsAsEmptyText) {
  TestSupport::WriteFile(std::string(kFolder) + "Empty.fx", "");
  ShaderCode* code = renderer->GetShaderCodeManager().CreateShaderCode("Empty.fx");
  // An empty file counts as loaded, unlike a missing one, which gives null.
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->source.empty());
  EXPECT_NE(code->time.Ticks(), 0u);
}
