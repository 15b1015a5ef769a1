#pragma once
// A panel of the main window's status bar as the line a long operation shows its progress in.
#include <QLabel>
#include <QPointer>

#include "project/MyExport.h"

namespace kv {

class TStatusBarPanel : public TStatusPanel {
 public:
  explicit TStatusBarPanel(QLabel* label) : label_(label) {}
  QString Text() const override { return label_ ? label_->text() : QString(); }
  void SetText(const QString& text) override {
    if (label_) label_->setText(text);
  }

 private:
  QPointer<QLabel> label_;
};

}  // namespace kv
