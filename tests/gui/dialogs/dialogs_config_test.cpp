// The advanced configuration editor and the pod-number dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "config/app_config.h"
#include "config/dialogs/config_editor_form.h"
#include "config/dialogs/pod_number_form.h"
#include "dialog_test_support.h"
#include "gui_test_support.h"
#include "scripted_prompts.h"

namespace {

class ConfigEditorFormTest : public ::testing::Test {
 protected:
  DialogTestFiles files_;
  // Built from a path that files_ supplies, so files_ has to be declared first.
  AppConfig config_{files_.ConfigPath()};
  ScriptedPrompts prompts_;
};

TEST_F(ConfigEditorFormTest, ShowsTheWholeMarkupWithItsWhitespace) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- site notes -->\r\n<configuration>\r\n"
      "  <appSettings>\r\n\t<add key=\"pod_number\" value=\"3\" />\r\n  </appSettings>\r\n"
      "</configuration>";
  files_.StoreConfig(text);
  ConfigEditorForm editor(config_, prompts_);
  EXPECT_EQ(editor.windowTitle(), "KORVENT Advanced Configuration");
  EXPECT_EQ(editor.size(), QSize(720, 518));
  QString expected = QString::fromStdString(text);
  // QPlainTextEdit hands its text back with plain line feeds, so the expected text gives up its
  // carriage returns; the tab and the missing final line end must survive.
  expected.replace("\r\n", "\n");
  EXPECT_EQ(editor.EditorBox()->toPlainText().toStdString(), expected.toStdString());
  EXPECT_EQ(editor.EditorBox()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_FALSE(editor.EditorBox()->tabChangesFocus());

  // Two kinds of bad input differ: markup that does not parse gives an empty box, while a missing
  // file makes the constructor throw.
  files_.StoreConfig("<configuration><unclosed></configuration>");
  ConfigEditorForm broken(config_, prompts_);
  EXPECT_EQ(broken.EditorBox()->toPlainText(), "");

  std::filesystem::remove(files_.ConfigPath());
  EXPECT_THROW(ConfigEditorForm(config_, prompts_), std::filesystem::filesystem_error);
}

TEST_F(ConfigEditorFormTest, SyntaxErrorShowsTheParserMessageAndKeepsTheEditorOpen) {
  const std::string original = DialogTestFiles::Document({{"pod_number", "3"}});
  files_.StoreConfig(original);
  ConfigEditorForm editor(config_, prompts_);
  editor.show();
  const QString broken = "<configuration>\n  <appSettings>\n  </appSetings>\n</configuration>";
  editor.EditorBox()->setPlainText(broken);
  QTest::mouseClick(ButtonNamed(editor, "OK"), Qt::LeftButton);
  ASSERT_EQ(prompts_.History().size(), 1u);
  EXPECT_EQ(prompts_.History()[0].title, "Please correct the problems in the XML syntax.");
  // Both numbers count from 1: the third line has two blanks, the bracket and the slash, so the
  // mismatched name starts at position 5.
  EXPECT_EQ(prompts_.History()[0].text, "Start-end tags mismatch. Line 3, position 5.");
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.EditorBox()->toPlainText(), broken);
  // The rejected text must not reach the file; the check is repeated after Cancel.
  EXPECT_EQ(files_.ConfigText(), original);

  // An empty box is no document either.
  EXPECT_EQ(ConfigEditorForm::SyntaxError(""), "No document element found. Line 1, position 1.");

  QTest::mouseClick(ButtonNamed(editor, "Cancel"), Qt::LeftButton);
  EXPECT_EQ(editor.result(), QDialog::Rejected);
  EXPECT_EQ(files_.ConfigText(), original);
}

TEST_F(ConfigEditorFormTest, WellFormedTextIsStoredExactlyAsInTheBox) {
  files_.StoreConfig(DialogTestFiles::Document({{"pod_number", "3"}}));
  ConfigEditorForm editor(config_, prompts_);
  editor.show();
  // Single quotes, a tab, a comment and a non-ASCII letter are things that parsing and rewriting
  // could change, so the comparison with the file would expose it.
  const QString text =
      "<configuration>\n\t<appSettings><add key='pod_number' value=\"4\"/></appSettings>\n"
      "  <!-- n\u00e4he -->\n</configuration>";
  editor.EditorBox()->setPlainText(text);
  QTest::mouseClick(ButtonNamed(editor, "OK"), Qt::LeftButton);
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_TRUE(prompts_.History().empty());
  EXPECT_EQ(files_.ConfigText(), text.toStdString());  // not re-serialised
  // Reads through the AppConfig made before the edit, so the new value 4 has to be visible without
  // building another one.
  std::uint32_t pod = 0;
  EXPECT_EQ(config_.GetPodNumber(pod), APP_CFG_ERROR_NONE);
  EXPECT_EQ(pod, 4u);
}

class PodNumberFormTest : public ::testing::Test {
 protected:
  // podNumber_ is static and would carry over from one test to the next. The stored document has
  // no pod_number, so StoredPodNumber gives nullopt until a form writes one.
  void SetUp() override {
    files_.StoreConfig(DialogTestFiles::Document({{"remote_port_number", "31500"}}));
    PodNumberForm::podNumber_ = 0;
  }
  // Types text, clicks OK, returns the dialog's result.
  int Enter(const QString& text) {
    PodNumberForm form(config_);
    form.show();
    QTest::keyClicks(form.NumberBox(), text);
    QTest::mouseClick(ButtonNamed(form, "OK"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible()) << "OK closes the dialog in every case";
    // Copied while the form still exists; EntryTable looks at it after Enter has returned.
    boxAfter_ = form.NumberBox()->text();
    return form.result();
  }
  // Any result other than APP_CFG_ERROR_NONE becomes nullopt, so an absent entry and an unreadable
  // one look alike here.
  std::optional<std::uint32_t> StoredPodNumber() {
    std::uint32_t value = 0;
    return config_.GetPodNumber(value) == APP_CFG_ERROR_NONE ? std::optional(value) : std::nullopt;
  }

  DialogTestFiles files_;
  AppConfig config_{files_.ConfigPath()};
  QString boxAfter_;
};

// An entry passes two stages: a check of its form, which clears the box on refusal, and a
// conversion to 32 bits, which leaves the text standing. 4294967295 is the largest value that fits
// and 4294967296 the first that does not; 0012 is stored as 12, but the box keeps 0012.
TEST_F(PodNumberFormTest, EntryTable) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> stored;  // in podNumber_ and pod_number
    bool cleared;                         // the entry check rejected it
  } cases[] = {
      {"7", 7u, false},
      {"0012", 12u, false},
      {"4294967295", 4294967295u, false},
      {"7.5", std::nullopt, false},         // passes the check, is no whole number
      {"4294967296", std::nullopt, false},  // passes the check, out of range
      {"abc", std::nullopt, true},
      {"-1", std::nullopt, true},
      {" 7", std::nullopt, true},
      {"5.", std::nullopt, true},
      {"", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts each row afresh: without it the 4294967295 stored by the third row would still be
    // found by the rows that expect nothing.
    SetUp();
    EXPECT_EQ(Enter(c.text), QDialog::Accepted);
    // A refused entry expects 0, the value SetUp put there.
    EXPECT_EQ(PodNumberForm::podNumber_, c.stored.value_or(0));
    EXPECT_EQ(StoredPodNumber(), c.stored);
    EXPECT_EQ(boxAfter_, c.cleared ? QString() : QString(c.text));
  }
}

TEST_F(PodNumberFormTest, LayoutCancelAndUnattendedChangeNothing) {
  PodNumberForm form(config_);
  EXPECT_EQ(form.windowTitle(), "Pod Number Needed");
  EXPECT_EQ(form.size(), QSize(292, 142));
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  form.show();
  QTest::keyClicks(form.NumberBox(), "7");
  QTest::mouseClick(ButtonNamed(form, "Cancel"), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(PodNumberForm::podNumber_, 0u);
  EXPECT_EQ(StoredPodNumber(), std::nullopt);

  // With no handler queued, Ask comes back without a number.
  ScriptedPrompts unattended;
  EXPECT_EQ(PodNumberForm::Ask(nullptr, config_, unattended), std::nullopt);
  ScriptedPrompts scripted;
  scripted.ThenDialog([](QDialog& dialog) {
    QTest::keyClicks(dialog.findChild<QLineEdit*>(), "9");
    QTest::keyClick(dialog.findChild<QLineEdit*>(), Qt::Key_Enter);  // OK is the accept button
    return dialog.result();
  });
  EXPECT_EQ(PodNumberForm::Ask(nullptr, config_, scripted), 9u);
  EXPECT_EQ(StoredPodNumber(), 9u);
}

}  // namespace
