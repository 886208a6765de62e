#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "logging/window_logger.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// The message window: one per process, a read-only text of the program's diagnostic lines, a
// tick box per kind of line (MessageKind: operator, workflow, remote, link trace; the trace is
// off unless ticked) and a "Copy to clipboard" button. Lines may come from any thread; they are
// appended on the UI thread. While the window is hidden, and for a kind not ticked, lines are
// dropped before they reach the UI thread (only the optional message log file keeps them, every
// one). The window is shown while the operator's "Show Messages" choice is on.
class DebugForm final : public QWidget {
  Q_OBJECT

 public:
  // The text box's maximum length; the box is emptied before a line would exceed it.
  static constexpr int MAX_TEXT_LENGTH = 32767;

  // The window, created on the first call (which must be on the UI thread).
  static DebugForm* GetInstance();
  // Destroys the window (at the end of the program, after every other thread has ended).
  static void DestroyInstance();

  // Appends a line from any thread: directly on the UI thread, else posted without waiting.
  // Does nothing before the window exists (except writing the message log).
  static void AppendText(std::string_view text, MessageKind kind = MessageKind::Operator);
  // Whether lines of a kind are shown (any thread); the tick boxes follow.
  static bool Shows(MessageKind kind);
  static void SetShown(MessageKind kind, bool shown);
  // The tick box of a kind (tests, accessibility).
  QCheckBox* KindBox(MessageKind kind) const;
  // Shows or hides the window, from any thread.
  static void Show();
  static void Hide();
  static void SetVisibility(bool visible);

  // Every line given to AppendText is also appended to this file (empty: none). Any thread.
  static void SetMessageLogFile(const std::filesystem::path& path);

  // The box's text, line breaks counted as the two characters CR LF.
  QString Text() const;
  // Length of Text().
  int TextLength() const { return textLength_; }

  // Appends on the UI thread: drops the line while the window is hidden; empties the box when
  // the line would exceed MAX_TEXT_LENGTH.
  void AppendTextImpl(const QString& text);
  void SetVisibilityImpl(bool visible);

  // "Copy to clipboard": the whole text as plain text, while the window is visible.
  void button1_Click();

 Q_SIGNALS:
  // The window was closed with its close box (the window hides; lines are dropped from now on),
  // so the "Show Messages" switch is to be turned off.
  void closedByOperator();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  DebugForm();
  static void WriteMessageLog(std::string_view text);

  static std::atomic<DebugForm*> instance_;
  // One bit per MessageKind: the kinds shown.
  static std::atomic<unsigned> shownKinds_;

  std::array<QCheckBox*, 4> kindBoxes_{};

  QPlainTextEdit* Debug_;
  QPushButton* button1_;
  std::recursive_mutex textLock_;
  int textLength_ = 0;
};

// The message window as the core's loggers see it.
class DebugFormSink final : public IMessageWindow {
 public:
  void AppendText(std::string_view text, MessageKind kind) override {
    DebugForm::AppendText(text, kind);
  }
};
