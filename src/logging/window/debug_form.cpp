/*
 * Takes diagnostic lines from whichever thread produces them, writes them to the optional log file
 * and shows them in one Qt window. The static methods read the window pointer and the mask of
 * shown kinds, both atomic, then do the widget work at once on the window's own thread or post it
 * there as a queued call. The log file comes before the filters, so it also gets lines that the
 * window drops. Until GetInstance has run, there is no window for lines or visibility changes to
 * reach.
 */
#include "logging/window/debug_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <fstream>

#include "ui/qt_text.h"

std::atomic<DebugForm*> DebugForm::instance_{nullptr};
// Starts with all bits set except that of Trace, so the frequent link frames are dropped until
// their kind is switched on.
std::atomic<unsigned> DebugForm::shownKinds_{~(1U << static_cast<unsigned>(MessageKind::Trace))};

namespace {

std::mutex messageLogMutex;
std::filesystem::path messageLogFile;

bool OnUiThread(const QObject* object) {
  return QThread::currentThread() == object->thread();
}

unsigned BitOf(MessageKind kind) {
  return 1U << static_cast<unsigned>(kind);
}

struct KindChoice {
  MessageKind kind;
  const char* label;
  const char* objectName;
  const char* description;
};

constexpr std::array<KindChoice, 4> KIND_BOXES = {{
    {MessageKind::Operator, "Operator", "checkBoxOperatorLines",
     "Show what the window did for the operator and says about files"},
    {MessageKind::Workflow, "Workflow", "checkBoxWorkflowLines",
     "Show the run: states, Set, Start, Stop, cooling, the link's recovery"},
    {MessageKind::Remote, "Remote", "checkBoxRemoteLines",
     "Show the remote clients, their requests and answers"},
    {MessageKind::Trace, "Link trace", "checkBoxTraceLines",
     "Show the frames and polls on the link to the control unit, many a second"},
}};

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
  auto* kinds = new QHBoxLayout();
  kinds->setContentsMargins(4, 2, 4, 2);
  for (const KindChoice& k : KIND_BOXES) {
    auto* box = new QCheckBox(QString::fromLatin1(k.label), this);
    box->setObjectName(QString::fromLatin1(k.objectName));
    box->setAccessibleDescription(QString::fromLatin1(k.description));
    box->setToolTip(QString::fromLatin1(k.description));
    // Ticked before connect, so that setting the initial state does not call SetShown.
    box->setChecked(Shows(k.kind));
    connect(box, &QCheckBox::toggled, this, [kind = k.kind](bool on) { SetShown(kind, on); });
    kinds->addWidget(box);
    // The slot is the kind's numeric value, which KindBox looks up, not the box's place in the
    // row.
    kindBoxes_[static_cast<std::size_t>(k.kind)] = box;
  }
  kinds->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(kinds);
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
    // Stored last, so that other threads, which read the pointer without a lock, do not see a
    // half-built window.
    instance_.store(form);
  }
  return form;
}

// The pointer is cleared before the delete, so later calls find no window. A thread that had
// already loaded it would go on with a destroyed object, which is why the others must have ended.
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
  // Opened and closed for each line, under the lock, so lines of different threads do not mix.
  // Binary mode keeps the line end a single LF on Windows too.
  std::ofstream out(messageLogFile, std::ios::app | std::ios::binary);
  out << text << '\n';
}

bool DebugForm::Shows(MessageKind kind) {
  return (shownKinds_.load() & BitOf(kind)) != 0;
}

void DebugForm::SetShown(MessageKind kind, bool shown) {
  if (shown) {
    shownKinds_.fetch_or(BitOf(kind));
  } else {
    shownKinds_.fetch_and(~BitOf(kind));
  }
  DebugForm* form = instance_.load();
  if (form == nullptr) {
    return;
  }
  const auto follow = [form, kind, shown] {
    QCheckBox* box = form->KindBox(kind);
    // Without the blocker a changed tick would emit toggled, which calls SetShown again.
    const QSignalBlocker quiet(box);
    box->setChecked(shown);
  };
  if (OnUiThread(form)) {
    follow();
    return;
  }
  QMetaObject::invokeMethod(form, follow, Qt::QueuedConnection);
}

QCheckBox* DebugForm::KindBox(MessageKind kind) const {
  return kindBoxes_.at(static_cast<std::size_t>(kind));
}

void DebugForm::AppendText(std::string_view text, MessageKind kind) {
  WriteMessageLog(text);
  DebugForm* form = instance_.load();
  if (form == nullptr || !Shows(kind)) {
    return;  // a kind not shown never costs the UI thread anything
  }
  QString line = ToQString(text);
  if (OnUiThread(form)) {
    form->AppendTextImpl(line);
    return;
  }
  // The lambda carries its own QString, since the caller's view need not outlive this call.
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
  // Tested when the line arrives on the UI thread, so lines still queued when the window is hidden
  // are dropped as well.
  if (!isVisible()) {
    return;
  }
  std::lock_guard lock(textLock_);
  try {
    // The whole text goes, not just the oldest lines: with textLength_ at 32700, a line of 100
    // characters would make 32800, so the box is cleared and the count restarts at 102.
    if (textLength_ + text.size() > MAX_TEXT_LENGTH) {
      Debug_->clear();
      textLength_ = 0;
    }
    QTextCursor cursor = Debug_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n") + text);
    // Two for the line break, which Text() spells as CR LF although the box holds one character.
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
  // Hiding through SetVisibility sends no close event, so the signal is not emitted when the
  // program itself hides the window.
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
