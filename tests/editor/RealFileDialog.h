#pragma once
// The program's real save dialog in the editor's tests: answers scripted for everything else, and
// names typed into the dialog's own widgets with the keys and its Save button clicked.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "platform/QtUi.h"
#include "platform/ScriptedUi.h"

namespace kvtest {

// Scripted answers for everything but the save dialog, which is the program's real one: the
// widgets' own dialog, which the keys and the mouse can reach on any desktop, while this lives.
class RealSaveDialogUi : public kv::ScriptedUi {
 public:
  RealSaveDialogUi() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
  ~RealSaveDialogUi() override {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
  }
  bool saveFileName(const kv::FileDialogOptions& o, QString& fileName) override {
    shown << o.caption;
    return qt.saveFileName(o, fileName);
  }
  kv::QtUi qt;
};

// While it lives, each save dialog that opens gets the next of names typed into its name field
// and is accepted with its Save button; the dialog's own question whether to replace a file is
// answered Yes. A dialog beyond the names is cancelled.
class TypedSaveNames {
 public:
  explicit TypedSaveNames(QStringList names) : names_(std::move(names)) {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] { step(); });
    poll_.start();
  }
  // The dialogs that were answered.
  int dialogs() const { return dialogs_; }

 private:
  void step() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (QAbstractButton* yes = box->button(QMessageBox::Yes))
        QTest::mouseClick(yes, Qt::LeftButton);
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    // A new dialog may take the place of the one before in memory: that one is gone by then.
    if (!dialog || dialog == last_.data()) return;
    last_ = dialog;
    if (dialogs_ >= names_.size()) {
      dialog->reject();
      return;
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QAbstractButton* save = nullptr;
    if (buttons)
      for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) save = b;
    if (!name || !save) {
      ADD_FAILURE() << "not the program's own file dialog";
      dialog->reject();
      return;
    }
    // Typing into the name field lets go of the file the dialog had selected only while the
    // field has the focus, which a window that is not the active one does not give.
    QApplication::setActiveWindow(dialog);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, names_[dialogs_++]);
    // Clicked once this poll has returned: the dialog may ask its own question in a loop of its
    // own, which this timer must be free to answer.
    QTimer::singleShot(0, save, [save] { QTest::mouseClick(save, Qt::LeftButton); });
  }

  QStringList names_;
  QTimer poll_;
  QPointer<QFileDialog> last_;
  int dialogs_ = 0;
};

}  // namespace kvtest
