// The About box, its link, and opening the manuals from the program's folder.
#include "ui/about_dialog.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QUrl>

#include "dialog_test_support.h"
#include "gui_test_support.h"
#include "scripted_prompts.h"
#include "ui/document_opener.h"

namespace {

// Receives the requests that would go to the desktop for one URL scheme.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  // Qt calls the handler by its name through the meta-object, so Open has to stay a slot taking
  // one QUrl and the class needs Q_OBJECT.
  explicit UrlRecorder(const QString& scheme) : scheme_(scheme) {
    QDesktopServices::setUrlHandler(scheme_, this, "Open");
  }
  // The handler table belongs to the whole process; without this, later tests would inherit the
  // redirected scheme.
  ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }

  QList<QUrl> opened;

 public Q_SLOTS:
  void Open(const QUrl& url) { opened << url; }

 private:
  QString scheme_;
};

TEST(AboutDialogTest, ShowsVersionMakerAndAddressAndTheLinkOpensTheAddress) {
  ScriptedPrompts prompts;
  AboutDialog dialog(prompts);
  EXPECT_EQ(dialog.windowTitle(), "About KORVENT");
  EXPECT_EQ(dialog.size(), QSize(360, 142));
  QStringList texts;
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains("KORVENT Control Version 5.1")) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(AboutDialog::MakerNotice()));
  EXPECT_TRUE(texts.contains("More information available in User Manual and Internet"));
  EXPECT_NE(dialog.Link()->text().indexOf(AboutDialog::MakerWebAddress()), -1);
  EXPECT_FALSE(AboutDialog::MakerNotice().isEmpty());

  // The scheme comes from the address itself, so the recorder still catches the request if the
  // address moves to another scheme.
  UrlRecorder browser(QUrl(AboutDialog::MakerWebAddress()).scheme());
  dialog.show();
  Q_EMIT dialog.Link()->linkActivated(AboutDialog::MakerWebAddress());
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened[0], QUrl(AboutDialog::MakerWebAddress()));
  EXPECT_TRUE(prompts.History().empty());
}

TEST(AboutDialogTest, ShowAboutRunsModallyOverTheOwner) {
  ScriptedPrompts prompts;
  QWidget owner;
  owner.setGeometry(100, 100, 800, 600);
  owner.show();
  // The handler returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
  prompts.ThenDialog([&owner](QDialog& dialog) {
    EXPECT_EQ(dialog.parentWidget(), &owner);
    EXPECT_TRUE(WaitUntil([&] { return dialog.isVisible(); }));
    // An owner at 100,100 of 800 by 600 has its centre at 499,399 after integer halving, so two
    // pixels of slack cover rounding on both axes.
    EXPECT_LE((dialog.geometry().center() - owner.geometry().center()).manhattanLength(), 2);
    dialog.close();
    return dialog.result();
  });
  AboutDialog::ShowAbout(&owner, prompts);
  ASSERT_EQ(prompts.Count("About KORVENT"), 1);
  // A handler left over would mean that the checks inside it never ran.
  EXPECT_EQ(prompts.PendingHandlers(), 0u);
}

TEST(DocumentOpenerTest, MissingManualGivesTheFailureMessageWithTheSystemsReason) {
  DialogTestFiles program;
  // The slash belongs to the folder argument: the expected message joins folder and file name with
  // nothing between them.
  const std::string folder = program.Folder().string() + "/";
  ScriptedPrompts prompts;
  // Catches file URLs, so a request for the missing file would show up in opened and no viewer is
  // started.
  UrlRecorder desktop("file");
  EXPECT_FALSE(showDocumentUsingSystemProcessStart("Orvel_Manual.pdf", folder, prompts, nullptr));
  ASSERT_EQ(prompts.History().size(), 1u);
  EXPECT_EQ(prompts.History()[0].title, "");
  EXPECT_EQ(prompts.History()[0].text,
            QString::fromStdString("Could not open manual '" + folder +
                                   "Orvel_Manual.pdf'\r\n\r\nReason:\r\n\r\n"
                                   "No such file or directory"));
  EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(DocumentOpenerTest, ManualOpensFromTheProgramFolderWhateverTheWorkingFolder) {
  DialogTestFiles program;
  DialogTestFiles elsewhere;
  program.Write("Zenta_Manual.pdf", "%PDF-1.4\n");
  // The same name exists in both folders, so a lookup relative to the working folder would also
  // find a file, and the URL checked below tells the two apart.
  elsewhere.Write("Zenta_Manual.pdf", "%PDF-1.4\n");
  const QString working = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(elsewhere.Folder().string()));
  const std::string folder = program.Folder().string() + "/";
  ScriptedPrompts prompts;
  UrlRecorder desktop("file");
  EXPECT_TRUE(showDocumentUsingSystemProcessStart("Zenta_Manual.pdf", folder, prompts, nullptr));
  // The working folder is shared by the whole process. It goes back before the first ASSERT, which
  // could leave the test early, and before elsewhere is destroyed.
  QDir::setCurrent(working);
  ASSERT_EQ(desktop.opened.size(), 1);
  EXPECT_EQ(desktop.opened[0],
            QUrl::fromLocalFile(QString::fromStdString(folder + "Zenta_Manual.pdf")));
  EXPECT_TRUE(prompts.History().empty());
}

}  // namespace

#include "about_dialog_test.moc"
