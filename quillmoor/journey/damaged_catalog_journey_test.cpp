// A start on a data folder whose catalog file was emptied while its job logs
// and archives remain: the window refuses the catalog with a notice that
// names the file and says what to do, and changes nothing on disk.

#include <filesystem>

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

TEST(DamagedCatalog, AnEmptiedCatalogIsRefusedWithWhatToDo) {
  moor::testing::TempDir dir("quillmoor-journey-");
  const fs::path data = dir / "data";
  store_language(data, moor::kUiEnglish);
  fs::create_directories(data / "logs");
  moor::testing::write_file(data / "logs" / "job.jsonl", "{}\n");
  fs::resize_file(data / "catalog.sqlite", 0);
  const fs::path file = fs::canonical(data) / "catalog.sqlite";

  // No language has been read from a catalog: the window speaks Russian.
  Journey journey("damaged-catalog", data);
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().notice.has_value(); }, "the refusal"));
  EXPECT_TRUE(journey.state().notice_is_error);
  EXPECT_EQ(*journey.state().notice,
            "Каталог недоступен. Файл каталога " + file.string() +
                " пуст или повреждён. Дорби не открыл его и ничего в нём не изменил. Сохраните этот файл: "
                "восстановите его копию из резервной копии или, чтобы начать с нового пустого каталога, переместите "
                "его в другую папку и запустите Дорби снова: файл пуст (0 байт)");
  EXPECT_FALSE(journey.state().catalog);
  EXPECT_TRUE(journey.shows_text(*journey.state().notice));
  journey.screenshot("refused");
  EXPECT_EQ(fs::file_size(file), 0U);
}

}  // namespace
}  // namespace quillmoor::journey
