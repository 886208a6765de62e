#pragma once
// Placeholder until the configuration dialogs land.
#include <QDialog>
#include <cstdint>
class AppConfig;
class PodNumberForm : public QDialog {
 public:
  explicit PodNumberForm(AppConfig& config, QWidget* parent = nullptr) : QDialog(parent) { (void)config; setWindowTitle("Pod Number Needed"); }
  static inline std::uint32_t podNumber_ = 0;
};
