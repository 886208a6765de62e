#include <gtest/gtest.h>

#include <thread>

#include "config/app_config.h"
#include "config_test_file.h"
#include "support/damaged_text.h"

namespace {

// Damaged copies of a real configuration text: cut short, or with bytes replaced by markup
// characters. Whatever the damage, a read gives a value or nothing, and a write that reports
// success stores exactly the value written.
TEST(ConfigRobustnessTest, DamagedConfigurationsNeverBreakTheStore) {
  // The source tree's template: a real configuration with comments and blank lines.
  const std::string original = ScratchDir::Read(std::filesystem::path(KORVENT_SOURCE_DIR) /
                                                "data/KORVENT.config.xml");
  ASSERT_FALSE(original.empty());
  DamagedText damaged(original, "<>/\"'=&! ?-[]\r\n\t", 20240305);
  ConfigTestFile file;
  AppConfig config(file.Path());
  for (int round = 0; round < 300; ++round) {
    const std::string text = damaged.Next();
    file.Store(text);
    std::vector<ChannelConfig> records;
    const int result = config.GetChannelConfigCollection(records);
    EXPECT_TRUE(result == APP_CFG_ERROR_NONE || result == APP_CFG_ERROR_INVALID);
    const std::string value = "v" + std::to_string(round) + " <&\"'>";
    if (config.WriteSetting("chn3_show_pulses", value)) {
      EXPECT_EQ(config.ReadSetting("chn3_show_pulses"), value) << "round " << round;
    } else {
      EXPECT_EQ(file.Text(), text) << "round " << round << ": a refused write changes nothing";
    }
  }
}

TEST(ConfigRobustnessTest, WritersInTwoThreadsLoseNoChange) {
  ConfigTestFile file;
  file.Store(ConfigTestFile::Document(""));
  AppConfig config(file.Path());
  auto writer = [&config](const std::string& key) {
    for (int i = 0; i < 20; ++i) {
      config.WriteSetting(key + std::to_string(i), "1");
    }
  };
  std::thread first(writer, "a");
  std::thread second(writer, "b");
  first.join();
  second.join();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(config.ReadSetting("a" + std::to_string(i)), "1") << i;
    EXPECT_EQ(config.ReadSetting("b" + std::to_string(i)), "1") << i;
  }
}

}  // namespace
