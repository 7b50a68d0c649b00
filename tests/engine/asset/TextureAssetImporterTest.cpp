/*
 * Checks that importing an image stores the file's bytes as they are, names the asset by the path
 * it was given and gives it its own location. Repeated imports through one importer add to its
 * asset list, while a failed import adds nothing and is logged.
 */
#include "engine/asset/TextureAssetImporter.h"
#include "engine/render/Texture.h"
#include "tests/engine/asset/AssetTestSupport.h"

using namespace AssetTest;

TEST(TextureAssetImporterTest, KeepsTheFileBytesWholeUnderTheFullPath) {
  // The length is passed because the data holds a zero byte; without it the string would end after
  // eight bytes.
  TestSupport::WriteFile("img/brick.png", std::string("\x89PNG\r\n\x1a\n\0x", 10));
  TextureAssetImporter importer;
  ASSERT_TRUE(importer.Import("img/brick.png"));
  ASSERT_EQ(importer.assets.size(), 1u);
  auto* asset = dynamic_cast<AssetTexture*>(importer.assets[0]);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->name, "img/brick.png");
  EXPECT_EQ(asset->GetLocation().index, -1);
  ASSERT_TRUE(asset->GetSourceTexture());
  EXPECT_EQ(asset->GetSourceTexture()->bytes.size(), 10u);
  // Passes only for unsigned bytes; as a signed one, 0x89 would read as -119.
  EXPECT_EQ(asset->GetSourceTexture()->bytes[0], 0x89);
  EXPECT_EQ(asset->GetSourceTexture()->bytes[8], 0);
}

TEST(TextureAssetImporterTest, TheSameImageTwiceGivesTwoAssetsWithDifferentLocations) {
  // Four bytes that are no complete bitmap are enough, as the import does not decode the image.
  TestSupport::WriteFile("a.bmp", "BM..");
  TextureAssetImporter importer;
  ASSERT_TRUE(importer.Import("a.bmp"));
  ASSERT_TRUE(importer.Import("a.bmp"));
  ASSERT_EQ(importer.assets.size(), 2u);
  EXPECT_EQ(importer.assets[0]->name, importer.assets[1]->name);
  EXPECT_NE(importer.assets[0]->GetLocation().guid, importer.assets[1]->GetLocation().guid);
}

TEST(TextureAssetImporterTest, AnEmptyOrMissingFileGivesTheTwoLinesAndNoAsset) {
  TestSupport::WriteFile("empty.png", "");
  TextureAssetImporter importer;
  StartLog();
  EXPECT_FALSE(importer.Import("empty.png"));
  EXPECT_FALSE(importer.Import("gone.png"));
  std::string log = LogText();
  size_t size = log.find("[SourceTexture::Create] File Size Is Zero[empty.png]");
  size_t mine = log.find("[TextureAssetImporter::Import] Asset[empty.png] Import Failed");
  ASSERT_NE(size, std::string::npos);
  ASSERT_NE(mine, std::string::npos);
  // The cause is logged before the importer's own line about the asset.
  EXPECT_LT(size, mine);
  EXPECT_NE(log.find("[TextureAssetImporter::Import] Asset[gone.png] Import Failed"), std::string::npos);
  EXPECT_TRUE(importer.assets.empty());
  // There is no fixture here to close the log, so the test does it.
  Log::Close();
}
