#include <gtest/gtest.h>

#include <string>

#include "engine/core/INILoader.h"
#include "tests/common/TestSupport.h"

using namespace Tamrin;

namespace {

INILoader Load(const std::string& content) {
  TestSupport::WriteFile("test.ini", content);
  INILoader ini;
  EXPECT_TRUE(ini.LoadINI("test.ini"));
  return ini;
}

}  // namespace

TEST(INILoader, TokensArePairedRegardlessOfLines) {
  struct Case {
    const char* content;
    const char* key;
    const char* value;
  } cases[] = {
      {"Editor 0 FileLog 1", "Editor", "0"},
      {"Editor 0 FileLog 1", "FileLog", "1"},
      {"Title My Game Over", "Title", "My"},
      {"Title My Game Over", "Game", "Over"},
      {"Editor\n\n   0\r\n", "Editor", "0"},
      {"A 1 A 2", "A", "2"},  // a repeated key keeps its last value
      {"A 1 B", "A", "1"},    // a lone last token is dropped
      {"A 1 B", "B", ""},
      {"key value # comment", "#", "comment"},  // no comment syntax
  };
  for (const Case& c : cases)
    EXPECT_EQ(Load(c.content).GetString(c.key), c.value) << c.content << " / " << c.key;
}

TEST(INILoader, OnlyTheExactTextZeroIsFalse) {
  INILoader ini = Load("a 0 b 00 c false d 1 e 0.0");
  EXPECT_FALSE(ini.GetBool("a"));
  for (const char* key : {"b", "c", "d", "e", "absent"}) EXPECT_TRUE(ini.GetBool(key)) << key;
}

TEST(INILoader, KeysAreCaseSensitive) {
  INILoader ini = Load("Editor 0");
  EXPECT_TRUE(ini.GetBool("editor"));
  EXPECT_EQ(ini.GetString("EDITOR"), "");
}

TEST(INILoader, AbsentKeyReadsEmptyAndIsNotAdded) {
  INILoader ini = Load("x 1");
  EXPECT_EQ(ini.GetString("missing"), "");
  EXPECT_TRUE(ini.GetBool("missing"));  // would read "0"-less even if it had been added
  EXPECT_EQ(ini.GetString("missing"), "");
}

TEST(INILoader, MissingFileFailsAndLeavesEverythingAbsent) {
  INILoader ini;
  EXPECT_FALSE(ini.LoadINI("no-such.ini"));
  EXPECT_TRUE(ini.GetBool("Editor"));
  EXPECT_EQ(ini.GetString("Title"), "");
}

TEST(INILoader, AnOverlongTokenEndsReadingAndKeepsEarlierPairs) {
  const std::string ok1023(1023, 'v');
  const std::string tooLong(1024, 'k');
  INILoader ini = Load("a " + ok1023 + " b 2 " + tooLong + " 3 c 4");
  EXPECT_EQ(ini.GetString("a"), ok1023);
  EXPECT_EQ(ini.GetString("b"), "2");
  EXPECT_EQ(ini.GetString("c"), "");
  EXPECT_EQ(ini.GetString(tooLong), "");
}
