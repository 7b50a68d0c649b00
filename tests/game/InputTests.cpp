#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/InputKey.h"
#include "game/InputMsg.h"

using namespace Tamrin;

namespace {

struct KeyRow {
  int key;
  std::vector<int> wxCodes;
  int virtualKey;
  const char* text;
};

// The engine's keys with every wxWidgets code that maps to each.
std::vector<KeyRow> KeyTable() {
  std::vector<KeyRow> rows = {
      {3, {32}, 0x20, nullptr},   {4, {315}, 0x26, nullptr},  {5, {317}, 0x28, nullptr},
      {6, {314}, 0x25, nullptr},  {7, {316}, 0x27, nullptr},  {8, {27}, 0x1B, nullptr},
      {9, {308}, 0xA2, nullptr},  {10, {}, 0xA3, nullptr},    {11, {307}, 0xA4, nullptr},
      {12, {}, 0xA5, nullptr},    {13, {306}, 0x10, nullptr}, {50, {13}, 0x0D, nullptr},
      {61, {370}, 0x0D, nullptr}, {62, {}, 0x2D, nullptr},
  };
  static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char* const letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                        "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                        "s", "t", "u", "v", "w", "x", "y", "z"};
  for (int i = 0; i < 10; ++i) rows.push_back({14 + i, {48 + i}, 0x30 + i, digits[i]});
  for (int i = 0; i < 26; ++i) rows.push_back({24 + i, {65 + i, 97 + i}, 0x41 + i, letters[i]});
  for (int i = 0; i < 10; ++i) {
    KeyRow row{51 + i, {324 + i}, 0x60 + i, digits[i]};
    if (i == 0) row.wxCodes.push_back(384);  // numeric pad Insert
    rows.push_back(row);
  }
  return rows;
}

TEST(InputKeyTest, TablesMatchEveryKeyAndCode) {
  const std::vector<KeyRow> rows = KeyTable();
  std::map<int, const KeyRow*> byKey;
  std::map<int, int> keyOfWx;
  for (const KeyRow& row : rows) {
    byKey[row.key] = &row;
    for (int code : row.wxCodes) keyOfWx[code] = row.key;
  }
  ASSERT_EQ(byKey.size(), 60u);  // 63 numbers, less 0, 1 and 2

  for (int code = -5; code <= 1500; ++code) {
    SCOPED_TRACE(code);
    auto it = keyOfWx.find(code);
    EXPECT_EQ(InputKeyFromWxKey(code), it == keyOfWx.end() ? 0 : it->second);
  }
  for (int key = -5; key <= 100; ++key) {
    SCOPED_TRACE(key);
    auto it = byKey.find(key);
    if (it == byKey.end()) {
      EXPECT_EQ(InputKeyToVirtualKey(key), 0);
      EXPECT_EQ(InputKeyToText(key), nullptr);
      continue;
    }
    EXPECT_EQ(InputKeyToVirtualKey(key), it->second->virtualKey);
    if (it->second->text) EXPECT_STREQ(InputKeyToText(key), it->second->text);
    else EXPECT_EQ(InputKeyToText(key), nullptr);
  }
}

TEST(InputKeyTest, NamedCases) {
  EXPECT_EQ(InputKeyFromWxKey(65), 24);
  EXPECT_EQ(InputKeyFromWxKey(97), 24);
  EXPECT_EQ(InputKeyFromWxKey(324), 51);
  EXPECT_EQ(InputKeyFromWxKey(384), 51);
  EXPECT_EQ(InputKeyFromWxKey(340), 0);  // F1
  EXPECT_EQ(InputKeyFromWxKey(9), 0);    // Tab
  EXPECT_EQ(InputKeyToVirtualKey(26), 0x43);
  EXPECT_EQ(InputKeyToText(14), InputKeyToText(51));
}

TEST(InputMsgTest, CarriesItsFieldsUnchanged) {
  RefPtr<InputMsg> message = InputMsg::Create(34, 2, 1, Vec2I{640, 360});
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetRefCount(), 1u);
  EXPECT_EQ(message->GetType(), 34);
  EXPECT_EQ(message->GetDevice(), 2);
  EXPECT_EQ(message->GetCode(), 1);
  EXPECT_EQ(message->GetX(), 640);
  EXPECT_EQ(message->GetY(), 360);

  RefPtr<InputMsg> key = InputMsg::Create(32, InputDevice::Key, InputKey::Escape, Vec2I{});
  EXPECT_EQ(key->GetType(), 32);
  EXPECT_EQ(key->GetDevice(), 1);
  EXPECT_EQ(key->GetCode(), 8);
  EXPECT_EQ(key->GetX(), 0);
  EXPECT_EQ(key->GetY(), 0);
}

}  // namespace
