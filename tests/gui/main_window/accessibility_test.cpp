// What a screen reader finds in the main window: every control the keyboard reaches has a name.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "form1_fixture.h"

namespace {

using AccessibilityTest = Form1Fixture;

// Every widget of the window that takes the focus from the keyboard, also those the current
// speed and trigger settings hide.
std::vector<QWidget*> FocusableControls(QWidget& window) {
  std::vector<QWidget*> controls;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
        widget->focusProxy() == nullptr) {
      controls.push_back(widget);
    }
  }
  return controls;
}

std::string Describe(QWidget* widget) {
  return std::string(widget->metaObject()->className()) + " '" +
         widget->objectName().toStdString() + "'";
}

TEST_F(AccessibilityTest, EveryFocusableControlHasAName) {
  Form1& form = StartAndShow();
  std::vector<std::string> unnamed;
  const std::vector<QWidget*> controls = FocusableControls(form);
  for (QWidget* widget : controls) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
      unnamed.push_back(Describe(widget));
    }
  }
  std::string list;
  for (const std::string& name : unnamed) {
    list += "\n  " + name;
  }
  EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " of " << controls.size()
                               << " focusable controls have no name:" << list;
}

// Tab from the first control on: every control a keyboard user can reach now (visible and
// enabled) comes once before the chain returns to the start.
TEST_F(AccessibilityTest, TheTabChainReachesEveryShownControlOnce) {
  Form1& form = StartAndShow();
  std::set<QWidget*> reachable;
  for (QWidget* widget : FocusableControls(form)) {
    if (widget->isVisible() && widget->isEnabled()) {
      reachable.insert(widget);
    }
  }
  ASSERT_FALSE(reachable.empty());
  QWidget* first = *reachable.begin();
  std::set<QWidget*> seen;
  std::vector<std::string> twice;
  QWidget* widget = first;
  // The chain holds every widget of the window, focusable or not: once round is at most all.
  const std::size_t widgets = form.findChildren<QWidget*>().size() + 1;
  for (std::size_t step = 0; step < widgets; ++step) {
    if (reachable.count(widget) != 0 && !seen.insert(widget).second) {
      twice.push_back(Describe(widget));
    }
    widget = widget->nextInFocusChain();
    if (widget == first) {
      break;
    }
  }
  std::string missing;
  for (QWidget* control : reachable) {
    if (seen.count(control) == 0) {
      missing += "\n  " + Describe(control);
    }
  }
  EXPECT_TRUE(missing.empty()) << "not in the Tab chain:" << missing;
  EXPECT_TRUE(twice.empty()) << twice.size() << " reached twice";
}

}  // namespace
