#pragma once

#include <QDialog>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "ui/operator_prompts.h"

// Operator prompts for tests: records every box and dialog and answers dialogs with scripted
// handlers, in order. A dialog without a handler is answered with its unattended result. A
// handler receives the dialog shown (non-modally, so its controls work) and returns the result;
// it may fill in fields and click buttons first.
class ScriptedPrompts final : public OperatorPrompts {
 public:
  struct Shown {
    QString kind;  // "warning", "error", "information", "question" or "dialog"
    QString title;
    QString text;
  };
  using DialogHandler = std::function<int(QDialog& dialog)>;

  void ShowBox(QWidget* /*owner*/, BoxKind kind, const QString& title,
               const QString& text) override {
    shown_.push_back({QString::fromLatin1(KindName(kind)), title, text});
    if (onBox_) {
      onBox_(shown_.back());
    }
  }

  int ExecDialog(QDialog& dialog, int unattendedResult, const QString& text) override {
    shown_.push_back({QStringLiteral("dialog"), dialog.windowTitle(), text});
    if (handlers_.empty() && !otherwise_) {
      dialog.setResult(unattendedResult);
      return unattendedResult;
    }
    DialogHandler handler = otherwise_;
    if (!handlers_.empty()) {
      handler = std::move(handlers_.front());
      handlers_.pop_front();
    }
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    const int result = handler(dialog);
    dialog.hide();
    return result;
  }

  // Answers the next dialog with handler.
  void ThenDialog(DialogHandler handler) { handlers_.push_back(std::move(handler)); }
  // Answers the next dialog with a fixed result.
  void ThenDialogResult(int result) {
    ThenDialog([result](QDialog& dialog) {
      dialog.done(result);
      return result;
    });
  }
  // Answers every dialog for which no handler is queued with handler (instead of its
  // unattended result); an empty handler restores the unattended answer.
  void OtherwiseDialog(DialogHandler handler) { otherwise_ = std::move(handler); }
  // Called with every box as it is shown (e.g. to check the state of the window meanwhile).
  void OnBox(std::function<void(const Shown&)> onBox) { onBox_ = std::move(onBox); }

  // The prompts shown so far.
  const std::vector<Shown>& History() const { return shown_; }
  // How many prompts of the given title were shown.
  int Count(const QString& title) const {
    int n = 0;
    for (const Shown& s : shown_) {
      n += s.title == title ? 1 : 0;
    }
    return n;
  }
  // Handlers not used yet.
  std::size_t PendingHandlers() const { return handlers_.size(); }
  void Clear() { shown_.clear(); }

 private:
  std::vector<Shown> shown_;
  std::deque<DialogHandler> handlers_;
  DialogHandler otherwise_;
  std::function<void(const Shown&)> onBox_;
};
