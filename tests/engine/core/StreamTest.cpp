#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/core/FileStream.h"
#include "engine/core/FileUtil.h"
#include "engine/core/FormatString.h"
#include "engine/core/Log.h"
#include "engine/core/StopWatch.h"
#include "platform/os/Time.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

// Routes the log to a file in the working folder for the test's lifetime.
class LogCapture {
 public:
  LogCapture() { Log::Init(true, false); }
  ~LogCapture() { Log::Close(); }
  std::string Text() const { return TestSupport::ReadFile(Log::FileName()); }
  size_t Count(const std::string& needle) const {
    std::string text = Text();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
};

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(char(v));
  return out;
}

// Reads only through PopFront: it shows no read window.
class CallOnlyStream : public Stream {
 public:
  explicit CallOnlyStream(std::string bytes) : m_bytes(std::move(bytes)) {}
  bool PushBack(const void*, uint32_t) override { return false; }
  bool PopFront(void* bytes, uint32_t count) override {
    if (count == 0 || m_bytes.size() - m_at < count) return false;
    std::memcpy(bytes, m_bytes.data() + m_at, count);
    m_at += count;
    return true;
  }

 private:
  std::string m_bytes;
  size_t m_at = 0;
};

// One field kind: its bytes, and a read that shows the value it got as text.
struct FieldCase {
  const char* kind;
  std::string bytes;
  std::function<bool(Stream&, std::string*)> read;
  std::string value;
};

template <class T>
std::function<bool(Stream&, std::string*)> ReadNumber() {
  return [](Stream& stream, std::string* text) {
    T value{};
    if (!StreamRead(stream, &value)) return false;
    *text = std::to_string(value);
    return true;
  };
}

std::vector<FieldCase> FieldCases() {
  auto readString = [](Stream& stream, std::string* text) { return StreamReadString(stream, text); };
  return {
      {"u8", Bytes({0xAB}), ReadNumber<uint8_t>(), "171"},
      {"u16", Bytes({0x34, 0x12}), ReadNumber<uint16_t>(), "4660"},
      {"u32", Bytes({0x78, 0x56, 0x34, 0x12}), ReadNumber<uint32_t>(), "305419896"},
      {"i32", Bytes({0xFE, 0xFF, 0xFF, 0xFF}), ReadNumber<int32_t>(), "-2"},
      {"u64", Bytes({8, 7, 6, 5, 4, 3, 2, 1}), ReadNumber<uint64_t>(), "72623859790382856"},
      {"float", Bytes({0, 0, 0xC0, 0xBF}), ReadNumber<float>(), "-1.500000"},
      {"text", Bytes({3, 0, 0, 0, 'a', 'b', 'c'}), readString, "abc"},
      {"empty text", Bytes({0, 0, 0, 0}), readString, ""},
  };
}

}  // namespace

TEST(FileStreamTest, EveryFieldKindReadsAlikeFromTheFileAndThroughCalls) {
  for (const FieldCase& c : FieldCases()) {
    SCOPED_TRACE(c.kind);
    // A trailing byte shows that each read stops at its own field's end.
    TestSupport::WriteFile("field.bin", c.bytes + "!");
    FileStream file;
    ASSERT_TRUE(file.Open("field.bin", false));
    CallOnlyStream calls(c.bytes + "!");
    for (Stream* stream : {static_cast<Stream*>(&file), static_cast<Stream*>(&calls)}) {
      std::string text = "unread";
      ASSERT_TRUE(c.read(*stream, &text));
      EXPECT_EQ(text, c.value);
      char rest = 0;
      EXPECT_TRUE(stream->PopFront(&rest, 1));
      EXPECT_EQ(rest, '!');
      EXPECT_FALSE(stream->PopFront(&rest, 1));
    }
  }
}

TEST(FileStreamTest, AFieldCutShortFailsWithTheFilesErrorAndKeepsTheValue) {
  LogCapture log;
  for (const FieldCase& c : FieldCases()) {
    if (c.bytes.size() < 2) continue;  // a one-byte field cut short is an empty file
    SCOPED_TRACE(c.kind);
    const std::string name = std::string("cut ") + c.kind + ".bin";
    TestSupport::WriteFile(name, c.bytes.substr(0, c.bytes.size() - 1));
    FileStream in;
    ASSERT_TRUE(in.Open(name, false));
    std::string text = "unread";
    EXPECT_FALSE(c.read(in, &text));
    EXPECT_EQ(text, "unread");
    EXPECT_EQ(log.Count("[FileStream::PopFront][" + name + "] fread failed."), 1u);
  }
}

TEST(FileStreamTest, AFailedReadConsumesNothingAndCallsShareThePosition) {
  TestSupport::WriteFile("mixed.bin", "abcdefg");
  FileStream in;
  ASSERT_TRUE(in.Open("mixed.bin", false));
  uint64_t tooLong = 7;
  EXPECT_FALSE(StreamRead(in, &tooLong));
  EXPECT_EQ(tooLong, 7u);
  char two[2];
  ASSERT_TRUE(in.Read(two, 2));
  EXPECT_EQ(std::string(two, 2), "ab");
  ASSERT_TRUE(in.PopFront(two, 2));
  EXPECT_EQ(std::string(two, 2), "cd");
  uint16_t ef = 0;
  ASSERT_TRUE(StreamRead(in, &ef));
  EXPECT_EQ(ef, uint16_t('e' | 'f' << 8));
  char g = 0;
  ASSERT_TRUE(in.PopFront(&g, 1));
  EXPECT_EQ(g, 'g');
  EXPECT_FALSE(in.Read(&g, 1));
  EXPECT_EQ(in.Take(1), nullptr);
}

TEST(FileStreamTest, FieldsRoundTripLittleEndian) {
  {
    FileStream out;
    ASSERT_TRUE(out.Open("rec.bin", true));
    EXPECT_EQ(out.GetName(), "rec.bin");
    EXPECT_TRUE(StreamWriteVersion(out, 7));
    EXPECT_EQ(out.GetVersion(), 7u);
    EXPECT_TRUE(StreamWrite(out, uint8_t(0xAB)));
    EXPECT_TRUE(StreamWrite(out, uint16_t(0x1234)));
    EXPECT_TRUE(StreamWrite(out, int32_t(-2)));
    EXPECT_TRUE(StreamWrite(out, 1.0f));
    EXPECT_TRUE(StreamWriteString(out, "hi"));
    EXPECT_TRUE(StreamWriteString(out, ""));
    EXPECT_TRUE(StreamWrite(out, uint64_t(0x0102030405060708ull)));
  }
  std::string expected = Bytes({7, 0, 0, 0, 0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF,
                                0, 0, 0x80, 0x3F, 2, 0, 0, 0, 'h', 'i', 0, 0, 0, 0,
                                8, 7, 6, 5, 4, 3, 2, 1});
  EXPECT_EQ(TestSupport::ReadFile("rec.bin"), expected);

  FileStream in;
  ASSERT_TRUE(in.Open("rec.bin", false));
  EXPECT_EQ(in.GetVersion(), 0u);
  ASSERT_TRUE(StreamReadVersion(in));
  EXPECT_EQ(in.GetVersion(), 7u);
  uint8_t b = 0;
  uint16_t h = 0;
  int32_t i = 0;
  float f = 0;
  std::string s1 = "x", s2 = "x";
  uint64_t q = 0;
  EXPECT_TRUE(StreamRead(in, &b));
  EXPECT_TRUE(StreamRead(in, &h));
  EXPECT_TRUE(StreamRead(in, &i));
  EXPECT_TRUE(StreamRead(in, &f));
  EXPECT_TRUE(StreamReadString(in, &s1));
  EXPECT_TRUE(StreamReadString(in, &s2));
  EXPECT_TRUE(StreamRead(in, &q));
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(h, 0x1234);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(s1, "hi");
  EXPECT_EQ(s2, "");
  EXPECT_EQ(q, 0x0102030405060708ull);
  EXPECT_FALSE(StreamRead(in, &b));
}

TEST(FileStreamTest, WrongDirectionFailsAndLogs) {
  TestSupport::WriteFile("in.bin", "abcd");
  LogCapture log;
  FileStream in;
  ASSERT_TRUE(in.Open("in.bin", false));
  EXPECT_FALSE(in.PushBack("zz", 2));
  EXPECT_EQ(log.Count("[FileStream::PushBack][in.bin] This stream is not made for writing."), 1u);
  in.Close();
  EXPECT_EQ(TestSupport::ReadFile("in.bin"), "abcd");

  FileStream out;
  ASSERT_TRUE(out.Open("out.bin", true));
  char buffer[2];
  EXPECT_FALSE(out.PopFront(buffer, 2));
  EXPECT_EQ(log.Count("[FileStream::PopFront][out.bin] This stream is not made for reading."), 1u);
}

TEST(FileStreamTest, ZeroBytesFailBothWays) {
  LogCapture log;
  FileStream out;
  ASSERT_TRUE(out.Open("z.bin", true));
  EXPECT_FALSE(out.PushBack("", 0));
  EXPECT_EQ(log.Count("[FileStream::PushBack][z.bin] fwrite failed."), 1u);
  out.Close();
  FileStream in;
  ASSERT_TRUE(in.Open("z.bin", false));
  char c;
  EXPECT_FALSE(in.PopFront(&c, 0));
  EXPECT_EQ(log.Count("[FileStream::PopFront][z.bin] fread failed."), 1u);
}

TEST(FileStreamTest, ShortReadFails) {
  TestSupport::WriteFile("short.bin", Bytes({1, 2, 3}));
  FileStream in;
  ASSERT_TRUE(in.Open("short.bin", false));
  uint32_t word = 0;
  EXPECT_FALSE(StreamRead(in, &word));
}

TEST(FileStreamTest, OnlyRegularFilesOpenForReading) {
  LogCapture log;
  std::filesystem::create_directory("folder");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  // A pipe with no writer would block the open; a device never ends.
  for (const char* path : {"folder", "pipe", "/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(path);
    FileStream in;
    EXPECT_FALSE(in.Open(path, false));
    EXPECT_FALSE(in.IsOpen());
  }
  EXPECT_EQ(log.Count("[FileStream::Open] Cannot open file"), 4u);
}

TEST(FileStreamTest, AFileIsReadOnlyUpToItsSizeAtOpening) {
  TestSupport::WriteFile("growing.bin", Bytes({1, 2, 3, 4}));
  FileStream in;
  ASSERT_TRUE(in.Open("growing.bin", false));
  TestSupport::WriteFile("growing.bin", Bytes({1, 2, 3, 4, 5, 6, 7, 8}));  // grows while open
  uint32_t word = 0;
  EXPECT_TRUE(StreamRead(in, &word));
  EXPECT_FALSE(StreamRead(in, &word));
}

TEST(FileStreamTest, StringLengthBeyondDataFails) {
  // Length claims 4 GiB - 1, three bytes follow.
  TestSupport::WriteFile("str.bin", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}));
  FileStream in;
  ASSERT_TRUE(in.Open("str.bin", false));
  std::string text = "keep";
  EXPECT_FALSE(StreamReadString(in, &text));
  EXPECT_EQ(text, "keep");
}

TEST(FileStreamTest, UnopenedAndFailedOpen) {
  LogCapture log;
  FileStream never;
  char c;
  EXPECT_FALSE(never.PopFront(&c, 1));
  EXPECT_FALSE(never.PushBack("a", 1));

  FileStream s;
  ASSERT_TRUE(s.Open("w.bin", true));
  EXPECT_FALSE(s.Open("no/such/folder/x.bin", false));
  EXPECT_EQ(log.Count("[FileStream::Open] Cannot open file [no/such/folder/x.bin]"), 1u);
  EXPECT_EQ(s.GetPath(), "no/such/folder/x.bin");
  EXPECT_FALSE(s.IsOpen());
  EXPECT_TRUE(s.IsForWriting());  // the last good direction stays
  EXPECT_FALSE(s.PushBack("a", 1));
}

TEST(FileStreamTest, SecondOpenClosesFirst) {
  FileStream s;
  ASSERT_TRUE(s.Open("first.bin", true));
  ASSERT_TRUE(s.PushBack("12345", 5));
  ASSERT_TRUE(s.Open("second.bin", true));
  // Closing flushed the first file's bytes.
  EXPECT_EQ(TestSupport::ReadFile("first.bin"), "12345");
  ASSERT_TRUE(s.PushBack("x", 1));
  s.Close();
  EXPECT_EQ(TestSupport::ReadFile("second.bin"), "x");
}

TEST(FileStreamTest, BackslashPathOpensNativeFile) {
  std::filesystem::create_directory("sub");
  TestSupport::WriteFile("sub/f.bin", "q");
  FileStream in;
  ASSERT_TRUE(in.Open("sub\\f.bin", false));
  char c = 0;
  EXPECT_TRUE(in.PopFront(&c, 1));
  EXPECT_EQ(c, 'q');
}

TEST(FileUtilTest, GetExtension) {
  struct Case { const char* path; const char* extension; } cases[] = {
      {"Textures/stone.DDS", "DDS"}, {"Textures/stone", ""}, {"a.b/c", ""},
      {"a.b\\c", ""}, {"a.b/c.d", "d"}, {"x.tar.gz", "gz"}, {"noext", ""}, {"dir\\f.fx", "fx"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileUtil::GetExtension(c.path), c.extension) << c.path;
}

TEST(FileUtilTest, GetDirectory) {
  struct Case { const char* path; const char* directory; } cases[] = {
      {"a/b\\c", "a"}, {"a\\b\\c", "a\\b"}, {"a/b/c", "a/b"}, {"c", ""}, {"/c", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileUtil::GetDirectory(c.path), c.directory) << c.path;
}

TEST(FileUtilTest, SplitPath) {
  struct Case { const char* path; std::vector<std::string> components; } cases[] = {
      {"", {}},
      {"a\\b\\..\\c", {"a", "c"}},
      {"a/b/../c", {"a", "c"}},
      {"\\a", {"", "a"}},
      {"a/b/", {"a", "b"}},
      {"../a", {"a"}},
      {"a//b", {"a", "", "b"}},
      // Backslashes split first; a '/' splits only with no '\' after it.
      {"a/b\\c", {"a/b", "c"}},
      {"a\\b/c", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    FileUtil::SplitPath(c.path, parts);
    EXPECT_EQ(parts, c.components) << c.path;
  }
}

TEST(FileUtilTest, GetRelativePath) {
  struct Case { const char* from; const char* to; const char* relative; } cases[] = {
      {"D:\\Game\\Exe", "D:\\Game\\Data\\Level\\a.lvl", "../Data/Level/a.lvl"},
      {"/home/u/Game/Exe", "/home/u/Game/Data/a.lvl", "../Data/a.lvl"},
      {"/home/u/Game/Exe", "/home/u/Game/Exe/a.lvl", "a.lvl"},
      {"\\g\\Exe\\", "\\g\\Data\\x\\..\\y.lvl", "../Data/y.lvl"},
      {"a\\b", "a\\c/d", "../c/d"},
      {"/g/Exe", "/g/exe/a.lvl", "../exe/a.lvl"},  // case matters on this file system
      {"D:\\Game", "E:\\Data\\a.lvl", "E:\\Data\\a.lvl"},  // no common root
      {"Exe", "/abs/a.lvl", "/abs/a.lvl"},
      {"", "a/b", "a/b"},
      {"a/b", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileUtil::GetRelativePath(c.from, c.to), c.relative) << c.from << " -> " << c.to;
}

TEST(FileUtilTest, ExecutablePathIsTheProgramsFolder) {
  std::string folder = FileUtil::GetExcutablePath();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::exists(folder + "/core_tests"));
  EXPECT_EQ(FileUtil::GetRelativePathFromExecutable(folder + "/Data/x.lvl"), "Data/x.lvl");
}

TEST(FileUtilTest, GetFileListSkipsFolders) {
  TestSupport::WriteFile("Shader/b.fx", "");
  TestSupport::WriteFile("Shader/a.FX", "");
  TestSupport::WriteFile("Shader/c.txt", "");
  std::filesystem::create_directory("Shader/dir.fx");
  std::vector<std::string> names = {"kept"};
  FileUtil::GetFileList("Shader/", "*.fx", names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.FX", "b.fx"}));
}

TEST(FileUtilTest, ToUpperChangesOnlyAsciiLetters) {
  EXPECT_EQ(FileUtil::ToUpper("abz AZ09_\xc3\xa9{`"), "ABZ AZ09_\xc3\xa9{`");
}

TEST(FormatStringTest, FormatsAndCutsLongText) {
  EXPECT_EQ(FormatString("Load Component [%u]", 12u), "Load Component [12]");
  std::string longText(2000, 'x');
  EXPECT_EQ(FormatString("%s", longText.c_str()), std::string(1023, 'x'));
}

class StopWatchTest : public testing::Test {
 protected:
  void SetUp() override { Platform::SetPerformanceCounterSource([this] { return now_; }); }
  void TearDown() override { Platform::SetPerformanceCounterSource({}); }
  int64_t now_ = 1000;
};

TEST_F(StopWatchTest, LogsSecondsOnceWhenStoppedTwice) {
  LogCapture log;
  const int64_t frequency = Platform::QueryPerformanceFrequency();
  {
    StopWatch watch("LoadPackage [x]", true);
    now_ += frequency * 5 / 2;
    watch.Stop();
    EXPECT_FLOAT_EQ(watch.GetResult(), 2.5f);
    now_ += frequency;
    watch.Stop();
    EXPECT_FLOAT_EQ(watch.GetResult(), 2.5f);
  }
  EXPECT_EQ(log.Count("[StopWatch] [LoadPackage [x]] Time : 2.500000"), 1u);
  EXPECT_EQ(log.Count("[StopWatch]"), 1u);
}

TEST_F(StopWatchTest, DestructorStopsAndQuietWatchLogsNothing) {
  LogCapture log;
  const int64_t frequency = Platform::QueryPerformanceFrequency();
  { StopWatch quiet("quiet", false); now_ += frequency; }
  { StopWatch loud("loud", true); now_ += frequency / 4; }
  EXPECT_EQ(log.Count("quiet"), 0u);
  EXPECT_EQ(log.Count("[StopWatch] [loud] Time : 0.250000"), 1u);
}
