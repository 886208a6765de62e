#include "logging/window/debug_form.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <fstream>

#include "ui/qt_text.h"

std::atomic<DebugForm*> DebugForm::instance_{nullptr};

namespace {

std::mutex messageLogMutex;
std::filesystem::path messageLogFile;

bool OnUiThread(const QObject* object) {
  return QThread::currentThread() == object->thread();
}

}  // namespace

DebugForm::DebugForm() : QWidget(nullptr, Qt::Window) {
  setWindowTitle(QString());
  resize(464, 406);
  Debug_ = new QPlainTextEdit(this);
  Debug_->setObjectName("Debug");
  Debug_->setReadOnly(true);
  Debug_->setLineWrapMode(QPlainTextEdit::NoWrap);
  Debug_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Debug_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  button1_ = new QPushButton(QStringLiteral("Copy to clipboard"), this);
  button1_->setObjectName("button1");
  button1_->setFixedHeight(23);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Debug_);
  layout->addWidget(button1_);
  connect(button1_, &QPushButton::clicked, this, &DebugForm::button1_Click);
}

DebugForm* DebugForm::GetInstance() {
  DebugForm* form = instance_.load();
  if (form == nullptr) {
    form = new DebugForm();
    if (auto* app = qApp) {
      form->setWindowIcon(app->windowIcon());
    }
    instance_.store(form);
  }
  return form;
}

void DebugForm::DestroyInstance() {
  delete instance_.exchange(nullptr);
}

void DebugForm::SetMessageLogFile(const std::filesystem::path& path) {
  std::lock_guard lock(messageLogMutex);
  messageLogFile = path;
}

void DebugForm::WriteMessageLog(std::string_view text) {
  std::lock_guard lock(messageLogMutex);
  if (messageLogFile.empty()) {
    return;
  }
  std::ofstream out(messageLogFile, std::ios::app | std::ios::binary);
  out << text << '\n';
}

void DebugForm::AppendText(std::string_view text) {
  WriteMessageLog(text);
  DebugForm* form = instance_.load();
  if (form == nullptr) {
    return;
  }
  QString line = ToQString(text);
  if (OnUiThread(form)) {
    form->AppendTextImpl(line);
    return;
  }
  QMetaObject::invokeMethod(
      form, [form, line = std::move(line)] { form->AppendTextImpl(line); }, Qt::QueuedConnection);
}

void DebugForm::Show() {
  SetVisibility(true);
}

void DebugForm::Hide() {
  SetVisibility(false);
}

void DebugForm::SetVisibility(bool visible) {
  DebugForm* form = instance_.load();
  if (form == nullptr) {
    return;
  }
  if (OnUiThread(form)) {
    form->SetVisibilityImpl(visible);
    return;
  }
  QMetaObject::invokeMethod(
      form, [form, visible] { form->SetVisibilityImpl(visible); }, Qt::QueuedConnection);
}

void DebugForm::SetVisibilityImpl(bool visible) {
  setVisible(visible);
}

void DebugForm::AppendTextImpl(const QString& text) {
  if (!isVisible()) {
    return;
  }
  std::lock_guard lock(textLock_);
  try {
    if (textLength_ + text.size() > MAX_TEXT_LENGTH) {
      Debug_->clear();
      textLength_ = 0;
    }
    QTextCursor cursor = Debug_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n") + text);
    textLength_ += static_cast<int>(text.size()) + 2;
  } catch (...) {
    // Logging never fails towards its caller: the line is lost.
  }
}

QString DebugForm::Text() const {
  QString text = Debug_->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text;
}

void DebugForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) {
    Q_EMIT closedByOperator();
  }
}

void DebugForm::button1_Click() {
  if (!isVisible()) {
    return;
  }
  std::lock_guard lock(textLock_);
  try {
    QApplication::clipboard()->setText(Debug_->toPlainText());
  } catch (...) {
    // Copying is best effort.
  }
}
