#pragma once
// The small controls every form of the editor makes the same way: tool buttons with a caption and
// a hint, and menu items and sub-menus, each named for the code and the tests that look it up.
#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "platform/Bitmap.h"

namespace kv {

// A panel filled with one colour: a swatch, or the display's background.
inline void setPanelColor(QWidget* w, TColor c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, TCanvas::toQColor(c));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

inline QToolButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                               const QString& hint = QString(), bool checkable = false) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(caption);
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

inline QAction* makeAction(QMenu* menu, const char* name, const QString& caption,
                           const QKeySequence& shortcut = QKeySequence()) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  return a;
}

// A press of the Delete key, not one the keyboard repeats: the delete command where the tree,
// the timeline and the display have the focus.
inline bool isDeleteKey(const QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(e);
  return key->key() == Qt::Key_Delete && !key->isAutoRepeat();
}

inline QMenu* makeMenu(QMenu* parent, const char* name, const QString& caption) {
  QMenu* m = parent->addMenu(caption);
  m->setObjectName(QString::fromLatin1(name));
  return m;
}

}  // namespace kv
