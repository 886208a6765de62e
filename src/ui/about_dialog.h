#pragma once

#include <QDialog>

class OperatorPrompts;
class QLabel;

// The About box: the software's name and version, the maker's notice and web address (both
// deployment texts, set when the program is built: KORVENT_MAKER_NOTICE and
// KORVENT_MAKER_WEB_ADDRESS) and a pointer to the manuals. No buttons; closed with its close box.
class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  // The maker's notice and web address this build shows.
  static QString MakerNotice();
  static QString MakerWebAddress();
  // "KORVENT Control Version <major>.<minor>" of this build.
  static QString VersionText();

  explicit AboutDialog(OperatorPrompts& prompts, QWidget* parent = nullptr);

  // Creates the box over owner (centred on it) and shows it modally through prompts.
  static void ShowAbout(QWidget* owner, OperatorPrompts& prompts);

  // The link's handler: opens the web address with the default browser; a failure is shown in
  // an untitled box.
  void linkQuelmarClicked();

  // The link label (tests).
  QLabel* Link() const { return linkLabel1_; }

 private:
  OperatorPrompts& prompts_;
  QLabel* linkLabel1_;
};
