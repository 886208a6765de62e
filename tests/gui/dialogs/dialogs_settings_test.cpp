// The Settings dialog: storing the two paths, the browse buttons and the hidden shortcuts
// behind the password prompt, driven with real key and mouse events.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "config/access_check.h"
#include "config/app_config.h"
#include "config/dialogs/settings_form.h"
#include "controlunit/clock.h"
#include "controlunit/dialogs/pod_id_dialog.h"
#include "controlunit/pod.h"
#include "controlunit/simulator/simulated_d2xx.h"
#include "dialog_test_support.h"
#include "gui_test_support.h"
#include "scripted_prompts.h"

namespace {

constexpr auto CTRL_ALT = Qt::ControlModifier | Qt::AltModifier;
const QString EDITOR_TITLE = QStringLiteral("KORVENT Advanced Configuration");
const QString RESTART_TITLE = QStringLiteral("Restart application!");

class SettingsFormTest : public ::testing::Test {
 protected:
  // Opens the pod, which the pod id dialog reads from; the last test closes it again on purpose.
  void SetUp() override { pod_.InitializeMx(1, nullptr); }

  // Stores a configuration with both paths and, if given, a pwd entry.
  void StoreConfig(const char* pwd) {
    // A null pwd leaves the entry out, while an empty string writes it with an empty value. The
    // password gate treats the two differently.
    if (pwd != nullptr) {
      files_.StoreConfig(DialogTestFiles::Document({{"default_pattern_file", "/data/default.ksf"},
                                                    {"user_log_file", "/data/log.txt"},
                                                    {"pwd", pwd}}));
    } else {
      files_.StoreConfig(DialogTestFiles::Document(
          {{"default_pattern_file", "/data/default.ksf"}, {"user_log_file", "/data/log.txt"}}));
    }
  }
  // Writes the hash of the password, not its text, into the folder that OpenForm gives the dialog
  // to search.
  void InstallMasterPassword(std::string_view password) {
    files_.Write(MASTER_PASSWORD_FILE_NAME, HashMasterPassword(password));
  }
  // A shown Settings dialog on the stored paths.
  std::unique_ptr<SettingsForm> OpenForm() {
    // The paths are read from the configuration now, so StoreConfig has to run before OpenForm.
    auto form = std::make_unique<SettingsForm>(
        config_.GetDefaultFilePath(), config_.GetUserLogFilePath(), pod_, config_, prompts_);
    form->SetMasterPasswordFolder(files_.Folder());
    form->show();
    return form;
  }
  // Answers the next password prompt: types text, then clicks OK or Cancel.
  void AnswerPassword(const QString& text, bool ok = true) {
    // Captures by value because the handler runs after this function has returned, when a
    // temporary passed as text is gone.
    prompts_.ThenDialog([text, ok](QDialog& prompt) {
      auto* box = prompt.findChild<QLineEdit*>(QStringLiteral("textBoxPasswd"));
      EXPECT_NE(box, nullptr);
      QTest::keyClicks(box, text);
      QTest::mouseClick(prompt.findChild<QPushButton*>(ok ? QStringLiteral("buttonOK")
                                                          : QStringLiteral("buttonCancel")),
                        Qt::LeftButton);
      return prompt.result();
    });
  }

  // Members build on those above: config_ on the path from files_, d2xx_ on clock_, pod_ on both
  // d2xx_ and clock_.
  DialogTestFiles files_;
  AppConfig config_{files_.ConfigPath()};
  VirtualClock clock_;
  SimulatedD2xx d2xx_{clock_};
  Pod pod_{nullptr, nullptr, d2xx_, clock_};
  ScriptedPrompts prompts_;
};

TEST_F(SettingsFormTest, ShowsThePathsAndTheDesignedLayout) {
  StoreConfig(nullptr);
  const auto form = OpenForm();
  EXPECT_EQ(form->windowTitle(), "KORVENT Settings");
  EXPECT_EQ(form->size(), QSize(536, 234));
  EXPECT_EQ(form->PtnFileBox()->text(), "/data/default.ksf");
  EXPECT_EQ(form->LogFileBox()->text(), "/data/log.txt");
  EXPECT_EQ(form->PtnFileBox()->geometry(), QRect(168, 48, 272, 20));
  // Paths given as nullopt show as empty boxes.
  SettingsForm absent(std::nullopt, std::nullopt, pod_, config_, prompts_);
  EXPECT_EQ(absent.PtnFileBox()->text(), "");
  EXPECT_EQ(absent.LogFileBox()->text(), "");
}

TEST_F(SettingsFormTest, OkStoresTheLogPathEvenEmptyButNeverAnEmptyDefaultFile) {
  StoreConfig(nullptr);
  const auto form = OpenForm();
  // Both boxes are emptied, yet the outcome differs: the log path is stored as an empty string and
  // the default file keeps its earlier value.
  form->PtnFileBox()->clear();
  form->LogFileBox()->clear();
  // The text includes the ampersand that marks the shortcut letter, and ButtonNamed compares the
  // whole text.
  QTest::mouseClick(ButtonNamed(*form, "&OK"), Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(config_.GetDefaultFilePath(), "/data/default.ksf");
  EXPECT_EQ(config_.GetUserLogFilePath(), "");

  const auto again = OpenForm();
  // The box opens with the path kept above, so the typed text has to replace it; were it appended,
  // the check below would see both paths joined.
  QTest::keyClicks(again->PtnFileBox(), "/other/p.ksf");
  QTest::keyClick(again->PtnFileBox(), Qt::Key_Return);  // OK is the accept button
  EXPECT_EQ(again->result(), QDialog::Accepted);
  EXPECT_EQ(config_.GetDefaultFilePath(), "/other/p.ksf");
}

TEST_F(SettingsFormTest, BrowseRunsAFileDialogWithTheConvertedFilters) {
  StoreConfig(nullptr);
  files_.Write("chosen.ksf", "x");
  const QString chosen = QString::fromStdString((files_.Folder() / "chosen.ksf").string());
  const auto form = OpenForm();
  // Queued first, since the click below does not return until the dialog has closed; the captured
  // locals therefore outlive the handler's run.
  prompts_.ThenDialog([&](QDialog& shown) {
    auto* dialog = qobject_cast<QFileDialog*>(&shown);
    EXPECT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Pulse pattern files (*.ksf)", "All files (*)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "Pulse pattern files (*.ksf)");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    dialog->selectFile(chosen);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");  // as the dialog's Open button does
    return dialog->result();
  });
  form->buttonBrowsePtnFile_Click();
  EXPECT_EQ(form->PtnFileBox()->text(), chosen);

  // The log file: a save dialog; cancelling it leaves the box as it was.
  prompts_.ThenDialog([](QDialog& shown) {
    auto* dialog = qobject_cast<QFileDialog*>(&shown);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Text files (*.txt)", "All files (*)"}));
    dialog->reject();
    return dialog->result();
  });
  form->buttonBrowseLogFile_Click();
  EXPECT_EQ(form->LogFileBox()->text(), "/data/log.txt");
  // Both file dialogs really ran; an unused handler would have skipped its checks unnoticed.
  EXPECT_EQ(prompts_.PendingHandlers(), 0u);
}

TEST_F(SettingsFormTest, PasswordPromptIsTheDesignedMaskedWindow) {
  const std::unique_ptr<QDialog> prompt = SettingsForm::CreatePwdDialog(QIcon());
  EXPECT_EQ(prompt->objectName(), "PasswdForm");
  EXPECT_EQ(prompt->windowTitle(), "Password Required");
  EXPECT_EQ(prompt->minimumSize(), QSize(268, 90));
  EXPECT_EQ(prompt->maximumSize(), QSize(268, 90));
  auto* box = prompt->findChild<QLineEdit*>("textBoxPasswd");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "");
  EXPECT_EQ(box->echoMode(), QLineEdit::Password);
  // The style hint gives the mask as a character code for this very box, so the check covers the
  // asterisk and not just that the text is hidden.
  EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), '*');
  EXPECT_EQ(prompt->findChild<QPushButton*>("buttonOK")->geometry(), QRect(183, 28, 75, 23));
  EXPECT_EQ(prompt->findChild<QPushButton*>("buttonCancel")->geometry(), QRect(183, 55, 75, 23));
}

// Two passwords can open the gate, the pwd entry and the master file, and either is enough when
// both exist. Comparison is case-sensitive. An empty entry opens it when pwd is present but empty;
// when pwd is missing, the same empty entry is refused. Cancel refuses even with the right text.
TEST_F(SettingsFormTest, PasswordGateOfCtrlAltA) {
  const struct {
    const char* name;
    const char* pwd;     // nullptr: no pwd entry
    const char* master;  // nullptr: no master password file
    const char* entered;
    bool confirmed;
    bool opens;
  } cases[] = {
      {"configured", "Secret1", nullptr, "Secret1", true, true},
      {"configured, other case", "Secret1", nullptr, "secret1", true, false},
      {"configured, prompt cancelled", "Secret1", nullptr, "Secret1", false, false},
      {"empty pwd, empty entry", "", nullptr, "", true, true},
      {"no pwd, empty entry", nullptr, nullptr, "", true, false},
      {"master beside pwd", "Secret1", "Master#9", "Master#9", true, true},
      {"master without pwd", nullptr, "Master#9", "Master#9", true, true},
      {"configured beside master", "Secret1", "Master#9", "Secret1", true, true},
      {"wrong with master", nullptr, "Master#9", "master#9", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreConfig(c.pwd);
    // Drops the file an earlier row may have installed; remove just returns false when there is
    // none.
    std::filesystem::remove(files_.Folder() / MASTER_PASSWORD_FILE_NAME);
    if (c.master != nullptr) {
      InstallMasterPassword(c.master);
    }
    const auto form = OpenForm();
    // Empties the history so that the counts below belong to this row, and does so before the
    // answer is queued.
    prompts_.Clear();
    AnswerPassword(c.entered, c.confirmed);
    // The editor gets no handler: it is answered with Cancel, so nothing else follows.
    QTest::keyClick(form->LogFileBox(), Qt::Key_A, CTRL_ALT);
    EXPECT_EQ(prompts_.Count("Password Required"), 1);
    // The history holds the password prompt plus, if the gate opens, the editor, so 2 entries or
    // 1. The cancelled editor asks for no restart.
    EXPECT_EQ(prompts_.Count(EDITOR_TITLE), c.opens ? 1 : 0);
    EXPECT_EQ(prompts_.Count(RESTART_TITLE), 0);
    EXPECT_EQ(prompts_.History().size(), c.opens ? 2u : 1u) << "a refusal is silent";
  }
}

TEST_F(SettingsFormTest, OnlyCtrlAltWithAOrSOpensThePrompt) {
  StoreConfig("Secret1");
  const auto form = OpenForm();
  // Each of these presses misses one part: Alt, then Ctrl, then the right letter, then Alt again.
  QTest::keyClick(form->PtnFileBox(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(form->PtnFileBox(), Qt::Key_A, Qt::AltModifier);
  QTest::keyClick(form->PtnFileBox(), Qt::Key_B, CTRL_ALT);
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(prompts_.History().empty());
  // The shortcut works wherever the focus is, the dialog itself included.
  QTest::keyClick(form.get(), Qt::Key_S, CTRL_ALT);
  EXPECT_EQ(prompts_.Count("Password Required"), 1);
}

TEST_F(SettingsFormTest, EditorStoringTextWithoutAppSettingsRefillsTheBoxesAndAsksForARestart) {
  StoreConfig("Secret1");
  const auto form = OpenForm();
  // Answers are taken in the order they are queued: the password prompt comes first, then the
  // editor.
  AnswerPassword("Secret1");
  const std::string stored = "<configuration>\n  <other />\n</configuration>\n";
  prompts_.ThenDialog([&](QDialog& editor) {
    auto* box = editor.findChild<QPlainTextEdit*>();
    EXPECT_NE(box->toPlainText().indexOf("default_pattern_file"), -1);
    box->setPlainText(QString::fromStdString(stored));
    QTest::mouseClick(ButtonNamed(editor, "OK"), Qt::LeftButton);
    return editor.result();
  });
  QTest::keyClick(form->PtnFileBox(), Qt::Key_A, CTRL_ALT);
  EXPECT_EQ(files_.ConfigText(), stored);
  EXPECT_EQ(config_.GetDefaultFilePath(), std::nullopt) << "every key now reads as absent";
  // The boxes held both paths until now; they are filled again from the new configuration and come
  // out empty.
  EXPECT_EQ(form->PtnFileBox()->text(), "");
  EXPECT_EQ(form->LogFileBox()->text(), "");
  ASSERT_EQ(prompts_.Count(RESTART_TITLE), 1);
  // back is the latest entry, so the restart notice has to come after the editor.
  EXPECT_EQ(prompts_.History().back().kind, "warning");
  EXPECT_EQ(prompts_.History().back().text,
            "Please restart application for changes to take effect!");
}

TEST_F(SettingsFormTest, CtrlAltSOpensThePodIdDialogBehindThePassword) {
  StoreConfig("Secret1");
  PodIdDialog::podNumber_ = 0;
  const auto form = OpenForm();
  AnswerPassword("Secret1");
  prompts_.ThenDialog([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Change Pod ID");
    QTest::keyClicks(dialog.findChild<QLineEdit*>(), "77");
    QTest::keyClick(dialog.findChild<QLineEdit*>(), Qt::Key_Return);  // Save is the accept button
    return dialog.result();
  });
  QTest::keyClick(form->LogFileBox(), Qt::Key_S, CTRL_ALT);
  // Read from the unit itself, so the id has to have passed through the pod and not just the
  // dialog.
  EXPECT_EQ(d2xx_.WithUnit(0, [](SimulatedUnit& unit) { return unit.PodId(); }), 77u);
  EXPECT_EQ(prompts_.Count("Pod id set."), 1);
  // A saved pod id asks for a restart too, although the default file path stays as it was.
  EXPECT_EQ(prompts_.Count(RESTART_TITLE), 1);
  EXPECT_EQ(form->PtnFileBox()->text(), "/data/default.ksf");
}

TEST_F(SettingsFormTest, AnUnreachableUnitWhenOpeningThePodIdDialogIsShownNotRaised) {
  StoreConfig("Secret1");
  const auto form = OpenForm();
  // Closed once the form is open, so the failure comes when the pod id dialog is to be opened,
  // after the password was accepted.
  pod_.UninitializeMx();
  AnswerPassword("Secret1");
  QTest::keyClick(form->LogFileBox(), Qt::Key_S, CTRL_ALT);
  EXPECT_EQ(prompts_.Count("Change Pod ID"), 0);
  ASSERT_EQ(prompts_.Count("Critical USB Error"), 1);
  EXPECT_EQ(prompts_.PendingHandlers(), 0u);
}

}  // namespace
