// Where the card image file "zrtmcard.dat" can be written: the exports that
// leave one (readtm, readfulltm and readrecord's dump) replace it as a whole
// where the current directory takes a new file, and write it in place where
// only the file itself may be written, as a program that opens the file for
// writing would. Where neither is possible they answer their failure and keep
// the earlier image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "CardExportsTestBase.h"

namespace vqtm::test {
namespace {

namespace fs = std::filesystem;
using onewire::ButtonKind;

struct ImageExport {
  const char* name;
  ButtonKind button;
  std::function<int16_t(int port)> call;
  int16_t refused;  // the answer when the image cannot be written
  std::size_t imageSize;
};

const ImageExport kReadTm{"readtm", ButtonKind::Ds1991, [](int port) { return readtm(port); }, -3, 24};
const ImageExport kReadFullTm{"readfulltm", ButtonKind::Ds1991, [](int port) { return readfulltm(port); }, -3, 51};
const ImageExport kReadRecord{"readrecord", ButtonKind::Ds1996, [](int port) { return readrecord(port); }, -4, 1608};

enum class EarlierImage { Writable, ReadOnly, Missing };

struct ImageCase {
  ImageExport exported;
  bool folderWritable;
  EarlierImage earlier;
};

class CardImageFileTest : public CardExportsTest, public ::testing::WithParamInterface<ImageCase> {
 protected:
  void SetUp() override {
    const ImageCase& c = GetParam();
    Put(c.exported.button);
    if (c.exported.button == ButtonKind::Ds1991) {
      ASSERT_EQ(WriteExampleCard(), 1);
    }
    if (c.earlier != EarlierImage::Missing) PutEarlierImage();
    if (c.earlier == EarlierImage::ReadOnly) {
      ASSERT_EQ(::chmod(installation_.CardImageFile().c_str(), 0444), 0);
    }
    ::stat(installation_.CardImageFile().c_str(), &before_);
    if (!c.folderWritable) {
      fs::permissions(installation_.Dir(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
  }
  void TearDown() override {
    fs::permissions(installation_.Dir(), fs::perms::owner_write, fs::perm_options::add);
  }

  struct stat before_ {};
};

TEST_P(CardImageFileTest, WritesTheImageWhereverTheFileOrTheFolderAllows) {
  const ImageCase& c = GetParam();
  const bool writable = c.folderWritable ? c.earlier != EarlierImage::ReadOnly : c.earlier == EarlierImage::Writable;

  const int16_t status = c.exported.call(Port());

  if (writable) {
    EXPECT_EQ(status, 1);
    const auto image = CardImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), c.exported.imageSize);
  } else {
    EXPECT_EQ(status, c.exported.refused);
    if (c.earlier == EarlierImage::Missing) {
      EXPECT_FALSE(fs::exists(installation_.CardImageFile()));
    } else {
      ExpectEarlierImage();
    }
  }
  struct stat after {};
  if (c.earlier != EarlierImage::Missing && ::stat(installation_.CardImageFile().c_str(), &after) == 0) {
    EXPECT_EQ(after.st_mode, before_.st_mode) << "the file keeps its permissions";
    if (!c.folderWritable) {
      EXPECT_EQ(after.st_ino, before_.st_ino) << "the same file, written in place";
    }
  }
}

std::vector<ImageCase> ImageCases() {
  std::vector<ImageCase> cases;
  for (const ImageExport& exported : {kReadTm, kReadFullTm, kReadRecord}) {
    for (bool folderWritable : {true, false}) {
      for (EarlierImage earlier : {EarlierImage::Writable, EarlierImage::ReadOnly, EarlierImage::Missing}) {
        cases.push_back({exported, folderWritable, earlier});
      }
    }
  }
  return cases;
}

std::string ImageCaseName(const ::testing::TestParamInfo<ImageCase>& info) {
  const ImageCase& c = info.param;
  const char* earlier = c.earlier == EarlierImage::Writable   ? "WritableImage"
                        : c.earlier == EarlierImage::ReadOnly ? "ReadOnlyImage"
                                                              : "NoImage";
  return std::string(c.exported.name) + (c.folderWritable ? "_WritableFolder_" : "_ReadOnlyFolder_") + earlier;
}

INSTANTIATE_TEST_SUITE_P(Exports, CardImageFileTest, ::testing::ValuesIn(ImageCases()), ImageCaseName);

}  // namespace
}  // namespace vqtm::test
